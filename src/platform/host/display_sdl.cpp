// The host window on SDL2: the emulated screen as a 4:3 picture with sharp pixels, and
// the host's keys and pointer. Platform keys never reach the program:
//   Alt+Enter     fullscreen on and off
//   Print Screen  a PNG of the emulated screen, the first free QVELnnnn.PNG in the current folder
//                 (else in $XDG_PICTURES_DIR or $HOME)
//   Pause, the media keys   host_keys.h (Ctrl+Pause is the PC's Ctrl+Break)
// SDL scancodes become PC scan codes of set 1 through one table.
//
// Presenting: with a GPU the renderer scales the picture. Where GL is only emulated in
// software (llvmpipe under Xvfb, a VM) its scaling costs a large share of a core at 70
// frames a second, so the picture is scaled into the window surface instead (scaler.h).
#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <poll.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/host/display.h"
#include "platform/host/host_keys.h"
#include "platform/host/host_files.h"
#include "platform/hardware/kbc.h"
#include "platform/host/key_table.h"
#include "platform/hardware/mouse_device.h"
#include "platform/host/palette_rows.h"
#include "platform/host/scaler.h"
#include "platform/host/screen_capture.h"
#include "platform/hardware/vga.h"
#include "platform/machine/machine_state.h"

namespace display {
namespace {

bool video_ready = false;          // a display answered; the window opens at the first picture
int window_scale = 2;
std::string window_title;   // the program's name, from host_main
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;   // null: scaled into the window surface
scaler::Screen screen;              // window-surface path: the screen as indices, scaled
scaler::Scaler surface_scaler;      // into the surface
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
    scaler::Rect fit = scaler::fit_4_3(out_w, out_h);
    picture = SDL_Rect{fit.x, fit.y, fit.w, fit.h};
}

void pointer_at(int window_x, int window_y) {
    int win_w = 1, win_h = 1, out_w = 1, out_h = 1;
    SDL_GetWindowSize(window, &win_w, &win_h);
    output_size(out_w, out_h);
    double x = double(window_x) * out_w / win_w, y = double(window_y) * out_h / win_h;
    mouse_device::host_move((x - picture.x) / picture.w, (y - picture.y) / picture.h);
}

void save_screenshot() {
    // The path is named: it may be a fallback folder, not the one you are in.
    const char* program = pc::settings().program.c_str();
    std::string error;
    std::string path = screen_capture::save_numbered_png(error);
    if (!path.empty()) std::fprintf(stderr, "%s: screenshot %s\n", program, path.c_str());
    else std::fprintf(stderr, "%s: cannot write a screenshot: %s\n", program, error.c_str());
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

bool present_to_surface() {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface || surface->format->BytesPerPixel != 4 || surface->format->Rmask != 0x00FF0000 ||
        surface->format->Bmask != 0x000000FF)
        return false;
    const scaler::Indices source = screen.now(pc::blink_phase());
    const palette_rows::Palette palette(vga::dac_argb());
    fit_picture();
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    auto* base = static_cast<uint8_t*>(surface->pixels);
    if (surface->w != scaled_for_w || surface->h != scaled_for_h || source.width != scaled_from_w) {
        for (int y = 0; y < surface->h; ++y)
            std::fill_n(reinterpret_cast<uint32_t*>(base + y * surface->pitch), surface->w, 0xFF000000u);
        scaled_for_w = surface->w;
        scaled_for_h = surface->h;
        scaled_from_w = source.width;
    }
    auto* corner = reinterpret_cast<uint32_t*>(base + picture.y * surface->pitch) + picture.x;
    surface_scaler.scale(source, palette, scaler::Target{corner, surface->pitch, picture.w, picture.h});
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
    screen = scaler::Screen{};
    surface_scaler = scaler::Scaler{};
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

namespace {

// The window's events, one handler each; true when the machine has news (a key, a
// button, a drop, the end asked for).
bool on_quit(const SDL_Event&) { return input().quit = true; }

bool on_window(const SDL_Event& e) {
    if (e.window.event == SDL_WINDOWEVENT_CLOSE) return input().quit = true;
    if (e.window.event == SDL_WINDOWEVENT_ENTER) {
        input().pointer_arriving = true;
        input().arrival_known = false;
    }
    // A new size (full screen) or an uncovered window needs the picture again,
    // though the screen may stand still.
    if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
        pc::present_again();
    return false;
}

bool on_key(const SDL_Event& e) {
    SDL_Scancode s = e.key.keysym.scancode;
    bool down = e.type == SDL_KEYDOWN;
    if (down && s == SDL_SCANCODE_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
        bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return false;
    }
    if (s == SDL_SCANCODE_PRINTSCREEN) {
        if (down && !e.key.repeat) save_screenshot();
        return false;
    }
    // Alt belongs to the platform's Alt+Enter; the program never uses it, and on
    // its way to Enter it would end a playback.
    if (s == SDL_SCANCODE_LALT || s == SDL_SCANCODE_RALT) return false;
    if (auto action = host_keys::of_host(s); action && !(s == SDL_SCANCODE_PAUSE && (e.key.keysym.mod & KMOD_CTRL))) {
        // Only the volume steps repeat while their key is held.
        bool steps = *action == key_table::HostAction::volume_up || *action == key_table::HostAction::volume_down;
        if (!down || (e.key.repeat && !steps)) return false;
        host_keys::press(*action);
        return true;
    }
    // Ctrl+Pause is the PC's Ctrl+Break, which the BIOS sees as Ctrl and Scroll Lock.
    uint8_t scan = pc_scan(s);
    if (s == SDL_SCANCODE_PAUSE && (e.key.keysym.mod & KMOD_CTRL)) scan = kbc::SCAN_SCROLL_LOCK;
    if (!scan) return false;
    if (down) kbc::press(scan);
    else kbc::release(scan);
    return true;
}

bool on_motion(const SDL_Event& e) {
    if (input().pointer_arriving) {
        if (!input().arrival_known || (e.motion.x == input().arrival_x && e.motion.y == input().arrival_y)) {
            input().arrival_known = true;
            input().arrival_x = e.motion.x;
            input().arrival_y = e.motion.y;
            return false;
        }
        input().pointer_arriving = false;
    }
    pointer_at(e.motion.x, e.motion.y);
    return false;
}

bool on_button(const SDL_Event& e) {
    input().pointer_arriving = false;
    pointer_at(e.button.x, e.button.y);
    mouse_device::button(mouse_button(e.button.button), e.type == SDL_MOUSEBUTTONDOWN);
    return true;
}

// One event a file, then the drop's end: the files of one drop are one list.
bool on_drop_file(const SDL_Event& e) {
    if (e.drop.file) host_files::dropped(e.drop.file);
    SDL_free(e.drop.file);
    return false;
}

bool on_drop_text(const SDL_Event& e) {
    SDL_free(e.drop.file);
    return false;
}

bool on_drop_complete(const SDL_Event&) {
    host_files::drop_complete();
    return true;
}

// A new event is a row here and its handler; events of no row are passed over.
struct EventRow {
    Uint32 type;
    bool (*handle)(const SDL_Event&);
};
constexpr EventRow EVENTS[] = {
    {SDL_QUIT, on_quit},
    {SDL_WINDOWEVENT, on_window},
    {SDL_KEYDOWN, on_key},
    {SDL_KEYUP, on_key},
    {SDL_MOUSEMOTION, on_motion},
    {SDL_MOUSEBUTTONDOWN, on_button},
    {SDL_MOUSEBUTTONUP, on_button},
    {SDL_DROPFILE, on_drop_file},
    {SDL_DROPTEXT, on_drop_text},
    {SDL_DROPCOMPLETE, on_drop_complete},
};

}  // namespace

bool pump_events() {
    if (!video_ready) return false;
    bool news = false;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        for (const EventRow& row : EVENTS)
            if (row.type == e.type) news |= row.handle(e);
    return news;
}

void push_drop(const std::vector<std::string>& paths) {
    Uint32 id = window ? SDL_GetWindowID(window) : 0;
    for (const auto& path : paths) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        e.drop.file = SDL_strdup(path.c_str());
        e.drop.windowID = id;
        if (!e.drop.file || SDL_PushEvent(&e) != 1) SDL_free(e.drop.file);
    }
    SDL_Event end{};
    end.type = SDL_DROPCOMPLETE;
    end.drop.windowID = id;
    SDL_PushEvent(&end);
}

// SDL's own wait wakes itself through a message to the window from a second connection,
// which the X server refuses once the window is gone at the end of the program; waiting on
// the connection itself has no such edge. Without X (Wayland, a console) the wait is a
// sleep, and input is seen at the next refresh as before.
bool wait_for_input(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    int fd = -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        fd = ConnectionNumber(info.info.x11.display);
    for (;;) {
        if (pump_events()) return true;
        auto left = duration_cast<microseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return false;
        if (fd < 0 || left < milliseconds(1)) {
            std::this_thread::sleep_for(left);
            return false;
        }
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, int(duration_cast<milliseconds>(left).count()));
    }
}

bool quit_requested() { return input().quit; }

}  // namespace display
