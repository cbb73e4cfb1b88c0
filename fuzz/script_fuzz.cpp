// script::load on any text, and, when the text names no file to write (shot, frame),
// every command carried out in time order, on the virtual clock of a headless run, where
// `hold` stands nothing still (on the real clock it sleeps for up to a minute). Input: the
// script's text. The commands come due in the order written: the next command's time
// never goes back.
#include <cstdint>
#include <string>

#include "harness.h"
#include "platform/host/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_harness::start();
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    script::clear();
    if (!script::load(text, error)) {
        fuzz_harness::check(!error.empty(), "a refused script says why");
        fuzz_harness::check(script::next_due_us() == UINT64_MAX, "a refused script loads nothing");
        return 0;
    }
    if (text.find("shot") != text.npos || text.find("frame") != text.npos) {
        script::clear();
        return 0;
    }
    pc::start_clock();   // as a headless run starts it once its script is loaded
    fuzz_harness::check(pc::virtual_time() || script::finished(0), "a headless script runs on the virtual clock");
    uint64_t previous = 0;
    for (int steps = 0; steps < 100000; ++steps) {
        const uint64_t due = script::next_due_us();
        if (due == UINT64_MAX) break;
        fuzz_harness::check(due >= previous, "commands come due in the order written");
        script::run_due(due);
        previous = due;
    }
    fuzz_harness::check(script::next_due_us() == UINT64_MAX, "every command ran");
    script::clear();
    return 0;
}
