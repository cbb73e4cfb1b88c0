// The procedures that read the disk: the browser's directory listing and the overlay
// loader.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_machine.h"
#include "browser/browser.h"
#include "control/config_file.h"
#include "platform/bios/conio.h"
#include "playback/overlay.h"

namespace {

// A music folder as users keep them: mostly modules, some pictures and other files, and
// one name in four too long or too lower-case for DOS, so that it gets an alias.
void fill_folder(const std::string& folder, int files) {
    mkdir(folder.c_str(), 0755);
    for (int n = 0; n < files; ++n) {
        const char* ext = n % 10 == 0 ? "NST" : n % 10 == 1 ? "BMP" : n % 10 == 2 ? "TXT" : "MOD";
        char name[64];
        if (n % 4 == 3) std::snprintf(name, sizeof name, "a long song name %05d.%s", n, ext);
        else std::snprintf(name, sizeof name, "S%07d.%s", n, ext);
        int fd = open((folder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
}

// The folder's modification time moved an hour back, plus `step` ns: a folder that has
// settled, and a different one to the platform's cache for each step.
void backdate(const std::string& folder, long step) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    timespec times[2] = {now, {now.tv_sec - 3600, step % 1000000000}};
    utimensat(AT_FDCWD, folder.c_str(), times, 0);
}

// The browser as the configuration file leaves it: the masks of the shipped q-vel.ini.
void set_browser_masks() {
    const char* masks[] = {"*.MOD", "*.NST", "*.BMP"};
    mask_count = 0;
    for (const char* m : masks) std::snprintf(file_masks[mask_count++].pattern, MASK_FIELD, "%s", m);
}

// cold: each listing reads the host folder afresh (a folder not seen before); warm: the
// platform's table of the folder is reused (the same folder listed again); changed: the
// folder changed a moment ago (files copied in), which the platform reads at each search.
enum class Listing { cold, warm, changed };
void listing(benchmark::State& state, Listing kind) {
    const bool cold = kind != Listing::warm;
    const auto files = int(state.range(0));
    bench::Machine machine;
    const std::string host_folder = machine.folder / "MUSIC";
    fill_folder(host_folder, files);
    backdate(host_folder, 0);
    set_browser_masks();
    con_textmode(C4350);
    drive_letter = 'c';
    browser_drive = 3;
    std::snprintf(current_path, TEMPLATE_FIELD, "c:\\MUSIC\\");
    bench::QuietStdout quiet;
    bench::QuietStdout quiet_notes(STDERR_FILENO);   // a full list's line from the host, each listing
    list_directory();  // the first reading, outside the timing either way
    long step = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            if (kind == Listing::changed) utimensat(AT_FDCWD, host_folder.c_str(), nullptr, 0);
            else backdate(host_folder, ++step);
            state.ResumeTiming();
        }
        list_directory();
    }
    state.counters["files"] = files;
    state.counters["entries"] = entry_count;
    state.SetItemsProcessed(int64_t(state.iterations()) * files);
}
void folder_sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("files");
    for (int files : {500, 1000, 2000, 5000, 10000, 100000, 200000}) b->Arg(files);
}
BENCHMARK_CAPTURE(listing, cold, Listing::cold)->Name("list_directory/cold")->Apply(folder_sizes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::quickest);
BENCHMARK_CAPTURE(listing, warm, Listing::warm)->Name("list_directory/warm")->Apply(folder_sizes)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::quickest);
BENCHMARK_CAPTURE(listing, changed, Listing::changed)->Name("list_directory/changed")->Arg(100000)->Arg(200000)->ArgName("files")->Unit(benchmark::kMillisecond)->ComputeStatistics("min", bench::quickest);

void overlay(benchmark::State& state) {
    bench::Machine machine;
    machine.install_built_overlay();
    for (auto _ : state) {
        load_overlay("q-vel.ovl");
        if (player_overlay.loaded != 1) {
            state.SkipWithError("Q-VEL.OVL did not load");
            break;
        }
        free_overlay();
    }
}
BENCHMARK(overlay)->Name("load_overlay")->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", bench::quickest);

}  // namespace
