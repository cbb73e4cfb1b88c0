// The presentation of one frame: the emulated VGA's picture as the monitor shows it, and
// the window's own scaling of it into the window surface.
//
// The window runs on whatever SDL video driver the environment names; bench_main makes
// it SDL's offscreen driver when none is named, so that the scaling is measured without
// a display (its last step, handing the surface to a display server, is then nothing).
// Under Xvfb with SDL_VIDEODRIVER=x11 the same benchmark includes that hand-over.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_machine.h"
#include "platform/conio.h"
#include "platform/display.h"
#include "platform/vga.h"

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

// The window at scale 2 (640x480, the default) and 3; each frame is a new palette, as in
// a playback with colour cycling.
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
    ->Args({GRAPHICS_320X200, 2})
    ->Args({GRAPHICS_640X480, 2})
    ->Args({TEXT_80X50, 2})
    ->Args({GRAPHICS_320X200, 3})
    ->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

}  // namespace
