// The effects of a playback, each on the emulated machine as play_file sets it up: one
// turn of the playback loop, the two plasmas, the BMP renderer and the module information.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench_machine.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "edition.h"
#include "gfx/column_plasma.h"
#include "gfx/module_info.h"
#include "gfx/palette_animation.h"
#include "gfx/picture.h"
#include "gfx/plasma.h"
#include "gfx/stars.h"
#include "gfx/video.h"
#include "platform/hardware/ports.h"
#include "platform/machine/clock.h"
#include "playback/overlay.h"

namespace {

// The playback loop scales the palette by the levels over this divisor.
constexpr int16_t VOLUME_COLOUR_DIVISOR = 50;
// Channel levels of a module in full swing (0..64 each).
constexpr uint16_t PLAYING_LEVELS[OVERLAY_CHANNELS] = {48, 30, 57, 22};

// The most stars each edition's keys allow, colour cycling and volume colouring: the
// dearest turn there is.
std::string busiest_options() { return "/S" + std::to_string(edition::STAR_CAP) + "CV"; }

// play_file's set-up before its loop: graphics, the plasma, the stars over it, and the
// overlay loaded, with the levels a playing module leaves in its parameter block.
// The random generator starts from the same seed each time, so that every run flies the
// same stars over the same plasma.
void start_playback_screen(const bench::Machine& machine) {
    rt_srand(1);
    machine.install_built_overlay();
    parse_options(busiest_options().c_str());
    play_settings.graphics_on = 1;
    set_video_mode(graphics_video_mode());
    draw_plasma();
    init_stars();
    star_backgrounds(1);
    load_overlay("q-vel.ovl");
    if (OverlayParams* params = overlay_params())
        for (int c = 0; c < OVERLAY_CHANNELS; ++c) params->channel_levels[c] = PLAYING_LEVELS[c];
}

// One turn as the loop makes it, without its port read: stars, colour cycling, volume
// colouring. The first turns are run before timing, so the stars have spread out.
void playback_turn(benchmark::State& state) {
    bench::Machine machine;
    start_playback_screen(machine);
    for (int warm = 0; warm < 500; ++warm) {
        cycle_colours();
        apply_volume_colouring(VOLUME_COLOUR_DIVISOR);
    }
    for (auto _ : state) {
        cycle_colours();
        apply_volume_colouring(VOLUME_COLOUR_DIVISOR);
    }
    state.counters["stars"] = play_settings.star_count;
    free_overlay();
}
BENCHMARK(playback_turn)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

// The parts of a turn alone: the stars' step, the rotation, the scaling.
void playback_turn_stars(benchmark::State& state) {
    bench::Machine machine;
    start_playback_screen(machine);
    for (int warm = 0; warm < 500; ++warm) update_stars(play_settings.star_count);
    for (auto _ : state) update_stars(play_settings.star_count);
    free_overlay();
}
BENCHMARK(playback_turn_stars)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

void playback_turn_palette(benchmark::State& state) {
    bench::Machine machine;
    start_playback_screen(machine);
    play_settings.starfield = 0;
    for (auto _ : state) {
        cycle_colours();
        apply_volume_colouring(VOLUME_COLOUR_DIVISOR);
    }
    free_overlay();
}
BENCHMARK(playback_turn_palette)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

// The whole turn with its read of port 60h, unpaced (QVEL_SPEED=max) and headless: the
// poll finds no key, the machine's clock and refresh bookkeeping run, nothing is shown.
// Its inverse is the loop's turns per second with nothing to present.
void playback_turn_unpaced(benchmark::State& state) {
    bench::Machine machine;
    pc::settings().paced = false;
    start_playback_screen(machine);
    for (auto _ : state) {
        cycle_colours();
        apply_volume_colouring(VOLUME_COLOUR_DIVISOR);
        benchmark::DoNotOptimize(port_in(0x60));
    }
    free_overlay();
}
BENCHMARK(playback_turn_unpaced)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

void plasma(benchmark::State& state) {
    bench::Machine machine;
    parse_options("/");
    set_video_mode(graphics_video_mode());
    for (auto _ : state) draw_plasma();
}
BENCHMARK(plasma)->Name("draw_plasma")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::quickest);

void column_plasma(benchmark::State& state) {
    bench::Machine machine;
    parse_options("/");
    set_video_mode(graphics_video_mode());
    for (auto _ : state) draw_column_plasma();
}
// The column plasma belongs to the standard edition alone.
[[maybe_unused]] const bool column_plasma_registered =
    edition::IS_STANDARD && benchmark::RegisterBenchmark("draw_column_plasma", column_plasma)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::quickest);

void picture(benchmark::State& state) {
    const auto bits = int(state.range(0));
    const auto width = uint32_t(state.range(1)), height = uint32_t(state.range(2));
    bench::Machine machine;
    machine.folder.write("PICTURE.BMP", bench::bmp_picture(width, height, bits));
    std::snprintf(play_settings.picture_name, sizeof play_settings.picture_name, "PICTURE.BMP");
    set_video_mode(graphics_video_mode());
    for (auto _ : state) {
        if (show_picture() != 0) {
            state.SkipWithError("the picture was refused");
            break;
        }
    }
    state.counters["pixels"] = double(width) * height;
    state.SetItemsProcessed(int64_t(state.iterations()) * width * height);
}
void picture_sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bits", "width", "height"});
    const int sizes[][2] = {{320, 200}, {640, 480}, {800, 600}, {1024, 768}, {1600, 1200}};
    for (int bits : {8, 4, 1})
        for (const auto& size : sizes) b->Args({bits, size[0], size[1]});
}
BENCHMARK(picture)->Name("show_picture")->Apply(picture_sizes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::quickest);

void module_info(benchmark::State& state) {
    bench::Machine machine;
    machine.folder.write("TUNE.MOD", bench::module_header());
    std::snprintf(play_settings.module_name, sizeof play_settings.module_name, "TUNE.MOD");
    parse_options("/M");
    set_video_mode(graphics_video_mode());
    draw_plasma();
    for (auto _ : state) benchmark::DoNotOptimize(show_module_info());
}
BENCHMARK(module_info)->Name("show_module_info")->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

}  // namespace
