/* The floor that bench/latency.sh sets beside the programs: an SDL loop that polls its
 * events, copies a prepared picture into the window surface with memcpy and presents it
 * with SDL_UpdateWindowSurface, then sleeps to the next refresh, at HZ frames a second.
 *
 *   present_floor [-f] [-k press|release] [-t SECONDS] WIDTH HEIGHT HZ
 *
 * -f  full screen (SDL_WINDOW_FULLSCREEN_DESKTOP: the window manager's screen size)
 * -k  the picture changes to another one on each key press (or release): the floor of
 *     a key's latency measured with x_probe change
 * -t  ends after SECONDS (otherwise at Esc, the window's close, or a signal)
 * As the programs do where there is no GPU, SDL is told not to back the window surface
 * with GL. */
#define _POSIX_C_SOURCE 200809L
#include <SDL.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void fill(uint32_t* p, int w, int h, int which) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t r = (uint32_t)(x * 255 / (w > 1 ? w - 1 : 1)), g = (uint32_t)(y * 255 / (h > 1 ? h - 1 : 1));
            uint32_t c = which ? (255 - r) << 16 | (255 - g) << 8 | 40 : r << 16 | g << 8 | 200;
            p[(size_t)y * (size_t)w + (size_t)x] = 0xFF000000u | c;
        }
}

int main(int argc, char** argv) {
    int full = 0, on_key = 0, key_up = 0, opt;
    double seconds = 0;
    while ((opt = getopt(argc, argv, "fk:t:")) != -1) {
        if (opt == 'f') full = 1;
        else if (opt == 'k') {
            on_key = 1;
            key_up = strcmp(optarg, "release") == 0;
        } else if (opt == 't') seconds = atof(optarg);
        else return 2;
    }
    if (argc - optind != 3) {
        fprintf(stderr, "usage: present_floor [-f] [-k press|release] [-t SECONDS] WIDTH HEIGHT HZ\n");
        return 2;
    }
    int width = atoi(argv[optind]), height = atoi(argv[optind + 1]);
    double hz = atof(argv[optind + 2]);
    if (width < 1 || height < 1 || hz <= 0) return 2;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "present_floor: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("present_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (!window) {
        fprintf(stderr, "present_floor: %s\n", SDL_GetError());
        return 1;
    }
    uint32_t* pictures[2] = {NULL, NULL};
    int picture_w = 0, picture_h = 0, which = 0, running = 1;
    const long period = (long)(1e9 / hz);
    struct timespec next, start;
    clock_gettime(CLOCK_MONOTONIC, &next);
    start = next;
    while (running) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) running = 0;
            else if ((e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) && !e.key.repeat) {
                if (e.key.keysym.sym == SDLK_ESCAPE) running = 0;
                else if (on_key && (e.type == SDL_KEYUP) == key_up) which ^= 1;
            }
        }
        SDL_Surface* surface = SDL_GetWindowSurface(window);
        if (!surface || surface->format->BytesPerPixel != 4) {
            fprintf(stderr, "present_floor: no 32-bit window surface\n");
            return 1;
        }
        if (surface->w != picture_w || surface->h != picture_h) {
            picture_w = surface->w;
            picture_h = surface->h;
            for (int i = 0; i < 2; ++i) {
                free(pictures[i]);
                pictures[i] = malloc((size_t)picture_w * (size_t)picture_h * 4);
                if (!pictures[i]) return 1;
                fill(pictures[i], picture_w, picture_h, i);
            }
        }
        if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
        const uint32_t* from = pictures[which];
        uint8_t* to = surface->pixels;
        if (surface->pitch == picture_w * 4) {
            memcpy(to, from, (size_t)picture_w * (size_t)picture_h * 4);
        } else {
            for (int y = 0; y < picture_h; ++y)
                memcpy(to + (size_t)y * (size_t)surface->pitch, from + (size_t)y * (size_t)picture_w, (size_t)picture_w * 4);
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
        SDL_UpdateWindowSurface(window);

        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) next = now;  /* late: no catching up */
        else clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        if (seconds > 0 && (double)(next.tv_sec - start.tv_sec) + (next.tv_nsec - start.tv_nsec) / 1e9 >= seconds) running = 0;
    }
    free(pictures[0]);
    free(pictures[1]);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
