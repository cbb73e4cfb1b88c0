// The benchmarks of one edition. Without a named SDL video driver the window is opened on
// SDL's offscreen driver, so that every benchmark runs without a display.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "edition.h"

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::AddCustomContext("edition", edition::THIS.program_name);
    benchmark::AddCustomContext("sdl_video_driver", std::getenv("SDL_VIDEODRIVER"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
