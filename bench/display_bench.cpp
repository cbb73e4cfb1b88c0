// The presentation of one frame: the emulated VGA's picture as the monitor shows it, and
// the window's own scaling of it into the window surface.
//
// The window runs on whatever SDL video driver the environment names; bench_main makes
// it SDL's offscreen driver when none is named, so that the scaling is measured without
// a display (its last step, handing the surface to a display server, is then nothing).
// Under Xvfb with SDL_VIDEODRIVER=x11 the same benchmark includes that hand-over.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_machine.h"
#include "platform/bios/conio.h"
#include "platform/host/display.h"
#include "platform/hardware/vga.h"

namespace {

enum Screen : int64_t { GRAPHICS_320X200 = 0, GRAPHICS_640X480 = 1, TEXT_80X50 = 2 };

const char* screen_name(int64_t screen) {
    switch (screen) {
        case GRAPHICS_320X200: return "320x200";
        case GRAPHICS_640X480: return "640x480";
        default: return "text80x50";
    }
}

// A full screen of detail: every pixel or cell differs from its neighbours.
void fill_screen(int64_t screen) {
    if (screen == TEXT_80X50) {
        con_textmode(C4350);
        for (int row = 0; row < vga::text_rows(); ++row)
            for (int column = 0; column < vga::TEXT_COLUMNS; ++column)
                vga::cell(column, row) = vga::Cell{uint8_t(33 + (row * 80 + column) % 90), uint8_t(0x17 + row % 4)};
        return;
    }
    vga::set_mode(screen == GRAPHICS_320X200 ? 0x13 : 0x101);
    const auto g = vga::geometry();
    auto frame = vga::frame();
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) frame[size_t(y) * size_t(g.width) + size_t(x)] = uint8_t(x * 3 + y * 5);
}

void render(benchmark::State& state) {
    bench::Machine machine;
    fill_screen(state.range(0));
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    for (auto _ : state) {
        vga::render(pixels, width, height, true);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(screen_name(state.range(0)));
    state.counters["pixels"] = double(width) * height;
}
BENCHMARK(render)
    ->Name("vga_render")
    ->ArgName("screen")
    ->Arg(GRAPHICS_320X200)
    ->Arg(GRAPHICS_640X480)
    ->Arg(TEXT_80X50)
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

// One window for as long as the scale stays: a window opened and closed for every run
// would measure the display server's churn, not the presentation.
bool window_at_scale(int scale) {
    static int open_scale = 0;
    if (open_scale == scale && display::is_open()) return true;
    if (open_scale != 0) display::close();
    open_scale = display::open(scale) ? scale : 0;
    return open_scale != 0;
}

// The window at every whole scale (2 is the default, 640x480); each frame is a new
// palette, as in a playback with colour cycling.
void present(benchmark::State& state) {
    bench::Machine machine;
    if (!window_at_scale(int(state.range(1)))) {
        state.SkipWithError("no SDL video driver opened a window");
        return;
    }
    fill_screen(state.range(0));
    display::present();  // the first frame of a screen lays the window out
    for (auto _ : state) {
        vga::dac()[3] = uint8_t((vga::dac()[3] + 1) & 63);
        display::present();
    }
    state.SetLabel(screen_name(state.range(0)));
}
BENCHMARK(present)
    ->Name("window_present")
    ->ArgNames({"screen", "scale"})
    ->ArgsProduct({{GRAPHICS_320X200, GRAPHICS_640X480, TEXT_80X50}, {1, 2, 3, 4}})
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

// What any presentation of a window that size costs at least: a prepared picture copied
// into a window surface of its own and handed over (bench/present_floor.c's loop).
void present_floor(benchmark::State& state) {
    const int scale = int(state.range(0));
    display::close();  // one window at a time, as a display server would see it
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0
                             ? SDL_CreateWindow("floor", 0, 0, 320 * scale, 240 * scale, 0)
                             : nullptr;
    SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
    if (!surface) {
        state.SkipWithError("no SDL video driver opened a window");
    } else {
        std::vector<uint32_t> picture(size_t(surface->w) * size_t(surface->h));
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        const size_t row = size_t(surface->w) * 4;
        for (auto _ : state) {
            for (int y = 0; y < surface->h; ++y)
                std::memcpy(static_cast<uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch),
                            picture.data() + size_t(y) * size_t(surface->w), row);
            SDL_UpdateWindowSurface(window);
        }
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(present_floor)
    ->Name("window_present_floor")
    ->ArgName("scale")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

}  // namespace
