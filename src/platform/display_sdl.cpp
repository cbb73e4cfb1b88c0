// The host window on SDL2: the emulated screen as a 4:3 picture with sharp pixels, and
// the host's keys and pointer. Platform keys never reach the program:
//   Alt+Enter     fullscreen on and off
//   Print Screen  a PNG of the emulated screen, the first free QVELnnnn.PNG in the current folder
// SDL scancodes become PC scan codes of set 1 through one table.
//
// Presenting: with a GPU the renderer scales the picture. Where GL is only emulated in
// software (llvmpipe under Xvfb, a VM) its scaling costs a large share of a core at 70
// frames a second, so the picture is scaled into the window surface here instead: one
// converted row per source row, repeated rows copied.
#include <SDL.h>
#include <SDL_opengl.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/kbc.h"
#include "platform/key_table.h"
#include "platform/mouse_device.h"
#include "platform/screen_capture.h"
#include "platform/vga.h"
#include "platform/machine_state.h"

namespace display {
namespace {

bool video_ready = false;          // a display answered; the window opens at the first picture
int window_scale = 2;
std::string window_title;   // the program's name, from host_main
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;   // null: scaled into the window surface
std::vector<int> x_source;          // window-surface path: source column of each picture column
int scaled_for_w = 0, scaled_for_h = 0, scaled_from_w = 0;
SDL_Texture* texture = nullptr;
int texture_w = 0, texture_h = 0;
SDL_Rect picture{0, 0, 1, 1};
std::vector<uint32_t> pixels;

Input& input() { return pc::machine().display; }

// Host keys to set-1 scan codes, indexed by SDL scancode; 0 for keys the PC lacks.
constexpr auto make_scan_of_host() {
    std::array<uint8_t, SDL_NUM_SCANCODES> t{};
    for (const auto& key : key_table::KEYS) {
        t[key.host] = key.scan;
        if (key.host_keypad != SDL_SCANCODE_UNKNOWN) t[key.host_keypad] = key.scan;
    }
    t[SDL_SCANCODE_UNKNOWN] = 0;
    return t;
}
constexpr auto SCAN_OF_HOST = make_scan_of_host();

uint8_t pc_scan(SDL_Scancode s) { return s > SDL_SCANCODE_UNKNOWN && s < SDL_NUM_SCANCODES ? SCAN_OF_HOST[s] : 0; }

void output_size(int& w, int& h) {
    w = h = 1;
    if (renderer) {
        SDL_GetRendererOutputSize(renderer, &w, &h);
    } else if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        w = surface->w;
        h = surface->h;
    }
}

// The largest 4:3 rectangle in the window's output, centred.
void fit_picture() {
    int out_w = 1, out_h = 1;
    output_size(out_w, out_h);
    int w = out_w, h = out_w * 3 / 4;
    if (h > out_h) {
        h = out_h;
        w = out_h * 4 / 3;
    }
    picture = SDL_Rect{(out_w - w) / 2, (out_h - h) / 2, std::max(w, 1), std::max(h, 1)};
}

void pointer_at(int window_x, int window_y) {
    int win_w = 1, win_h = 1, out_w = 1, out_h = 1;
    SDL_GetWindowSize(window, &win_w, &win_h);
    output_size(out_w, out_h);
    double x = double(window_x) * out_w / win_w, y = double(window_y) * out_h / win_h;
    mouse_device::host_move((x - picture.x) / picture.w, (y - picture.y) / picture.h);
}

void save_screenshot() {
    // The folder is named: with the installed commands it is not the one you are in.
    char cwd[4096];
    const char* folder = getcwd(cwd, sizeof cwd) ? cwd : ".";
    const char* program = pc::settings().program.c_str();
    std::string error;
    std::string name = screen_capture::save_numbered_png(error);
    if (!name.empty()) std::fprintf(stderr, "%s: screenshot %s/%s\n", program, folder, name.c_str());
    else std::fprintf(stderr, "%s: cannot write a screenshot in %s: %s\n", program, folder, error.c_str());
}

int mouse_button(uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return mouse_device::LEFT;
        case SDL_BUTTON_RIGHT: return mouse_device::RIGHT;
        case SDL_BUTTON_MIDDLE: return mouse_device::MIDDLE;
        default: return -1;
    }
}

// GL that a CPU emulates: the renderer's scaling would cost more than ours.
bool renderer_is_software_gl() {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || std::string(info.name).rfind("opengl", 0) != 0) return false;
    using GetString = const GLubyte* (*)(GLenum);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = get_string ? reinterpret_cast<const char*>(get_string(GL_RENDERER)) : nullptr;
    if (!name) return false;
    std::string n = name;
    return n.find("llvmpipe") != std::string::npos || n.find("softpipe") != std::string::npos ||
           n.find("Software") != std::string::npos;
}

// One source row of `in_w` pixels into one picture row: through the palette when
// `colours` is given (indices of a graphics frame), or as it is (a rendered text screen).
// Every present redoes the whole picture, since colour cycling changes the DAC each
// refresh; the usual widths, once and twice the source, skip the column table.
template <typename Pixel>
void scale_row(const Pixel* in, int in_w, uint32_t* out, const uint32_t* colours) {
    auto colour = [&](int x) {
        if constexpr (sizeof(Pixel) == 1) return colours[in[x]];
        else return uint32_t(in[x]);
    };
    const int n = int(x_source.size());
    if (n == in_w) {
        for (int x = 0; x < n; ++x) out[x] = colour(x);
    } else if (n == 2 * in_w) {
        for (int x = 0; x < in_w; ++x) out[2 * x] = out[2 * x + 1] = colour(x);
    } else {
        const int* xs = x_source.data();
        for (int x = 0; x < n; ++x) out[x] = colour(xs[x]);
    }
}

bool present_to_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0x00FF0000 ||
        surface->format->Bmask != 0x000000FF)
        return false;
    vga::Geometry g = vga::geometry();
    bool graphics = g.kind == vga::Kind::graphics;
    int w = g.width, h = g.height;
    std::array<uint32_t, 256> colours{};
    if (graphics) colours = vga::dac_argb();
    else vga::render(pixels, w, h, pc::blink_phase());
    fit_picture();
    bool relayout = surface->w != scaled_for_w || surface->h != scaled_for_h || w != scaled_from_w ||
                    int(x_source.size()) != picture.w;
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* base = static_cast<uint8_t*>(surface->pixels);
    if (relayout) {
        for (int y = 0; y < surface->h; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(base + y * surface->pitch), surface->w, 0xFF000000u);
        x_source.resize(size_t(picture.w));
        for (int x = 0; x < picture.w; ++x) x_source[size_t(x)] = x * w / picture.w;
        scaled_for_w = surface->w;
        scaled_for_h = surface->h;
        scaled_from_w = w;
    }
    const uint8_t* frame = vga::frame().data();
    int previous = -1;
    uint32_t* previous_row = nullptr;
    for (int y = 0; y < picture.h; ++y) {
        int source = y * h / picture.h;
        auto* out = reinterpret_cast<uint32_t*>(base + (picture.y + y) * surface->pitch) + picture.x;
        if (source == previous) std::copy_n(previous_row, picture.w, out);
        else if (graphics) scale_row(frame + size_t(source) * size_t(w), w, out, colours.data());
        else scale_row(&pixels[size_t(source) * size_t(w)], w, out, nullptr);
        previous = source;
        previous_row = out;
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(window);
    return true;
}

bool create_window() {
    window = SDL_CreateWindow(window_title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320 * window_scale,
                              240 * window_scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return false;
    // Without a GPU device any GL is a CPU emulation: not worth loading to find out.
    bool gpu = access("/dev/dri", F_OK) == 0 || access("/dev/nvidia0", F_OK) == 0;
    if (!gpu) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer = gpu ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    if (renderer && renderer_is_software_gl()) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
        // Without this SDL would back the window surface with the same emulated GL.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (!renderer && !SDL_GetWindowSurface(window)) {
        SDL_DestroyWindow(window);
        window = nullptr;
        return false;
    }
    return true;
}

}  // namespace

// The display is probed at start; the window opens when the screen is first shown, so
// a run that only prints (the usage text) opens none.
bool open(int scale) {
    // With no display server named, SDL's probing only prints its libraries' complaints;
    // a console's own drivers (kmsdrm) are there when SDL_VIDEODRIVER asks for them.
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (!asked && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // SDL falls back to drivers that show nothing; those are no display, unless asked for.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    window_scale = std::max(scale, 1);
    video_ready = true;
    input() = Input{};
    return true;
}

void set_title(const char* title) {
    window_title = title;
    if (window) SDL_SetWindowTitle(window, title);
}

void close() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    if (video_ready) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_ready = false;
    x_source.clear();
    scaled_for_w = scaled_for_h = scaled_from_w = 0;
}

bool is_open() { return video_ready; }

void present() {
    if (!video_ready) return;
    if (!window && !create_window()) {
        std::fprintf(stderr, "%s: the window could not be opened (%s); carrying on without it\n",
                     pc::settings().program.c_str(), SDL_GetError());
        close();
        return;
    }
    if (!renderer) {
        if (present_to_surface()) return;
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);  // an unusual surface format
        if (!renderer) return;
    }
    int w = 0, h = 0;
    vga::render(pixels, w, h, pc::blink_phase());
    if (!texture || w != texture_w || h != texture_h) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
        texture_w = w;
        texture_h = h;
    }
    if (!texture) return;
    SDL_UpdateTexture(texture, nullptr, pixels.data(), w * 4);
    fit_picture();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, &picture);
    SDL_RenderPresent(renderer);
}

void pump_events() {
    if (!video_ready) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: input().quit = true; break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) input().quit = true;
                if (e.window.event == SDL_WINDOWEVENT_ENTER) {
                    input().pointer_arriving = true;
                    input().arrival_known = false;
                }
                // A new size (full screen) or an uncovered window needs the picture again,
                // though the screen may stand still.
                if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
                    pc::present_again();
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                SDL_Scancode s = e.key.keysym.scancode;
                bool down = e.type == SDL_KEYDOWN;
                if (down && s == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
                    bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
                    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    break;
                }
                if (s == SDL_SCANCODE_PRINTSCREEN) {
                    if (down && !e.key.repeat) save_screenshot();
                    break;
                }
                // Alt belongs to the platform's Alt+Enter; the program never uses it, and on
                // its way to Enter it would end a playback.
                if (s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT) break;
                // Ctrl+Pause is the PC's Ctrl+Break, which the BIOS sees as Ctrl and Scroll Lock.
                uint8_t scan = pc_scan(s);
                if (s == SDL_SCANCODE_PAUSE && (e.key.keysym.mod & KMOD_CTRL)) scan = kbc::SCAN_SCROLL_LOCK;
                if (scan) {
                    if (down) kbc::press(scan);
                    else kbc::release(scan);
                }
                break;
            }
            case SDL_MOUSEMOTION:
                if (input().pointer_arriving) {
                    if (!input().arrival_known || (e.motion.x == input().arrival_x && e.motion.y == input().arrival_y)) {
                        input().arrival_known = true;
                        input().arrival_x = e.motion.x;
                        input().arrival_y = e.motion.y;
                        break;
                    }
                    input().pointer_arriving = false;
                }
                pointer_at(e.motion.x, e.motion.y);
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                input().pointer_arriving = false;
                pointer_at(e.button.x, e.button.y);
                mouse_device::button(mouse_button(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
                break;
            default: break;
        }
    }
}

bool quit_requested() { return input().quit; }

}  // namespace display
