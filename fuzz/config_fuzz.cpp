// read_config_file on any file, then every template it filled read as the browser reads
// it when a digit key selects it. Input: the whole configuration file.
// The first run also takes the missing file: the reader ends the program (ProgramEnd).
#include <cstring>

#include "browser/browser.h"
#include "control/config_file.h"
#include "control/play_settings.h"
#include "harness.h"

namespace {

// The search stops at size bytes, so a slot that lacks its NUL is reported without reading into
// the next one.
bool terminated(const char* field, size_t size) { return std::memchr(field, 0, size) != nullptr; }

// The folder lasts for the whole process, so the file is removed first. Only a ProgramEnd with
// status 1 passes; a normal return leaves ended false and fails the check.
void check_missing_file_ends_the_run() {
    fuzz_harness::start_program();
    std::remove(fuzz_harness::host_path(edition::THIS.config_file).c_str());
    bool ended = false;
    try {
        read_config_file();
    } catch (const pc::ProgramEnd& end) {
        ended = end.status == 1;
    }
    fuzz_harness::check(ended, "a missing configuration file ends the run with status 1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initialiser of a static runs once per process, so this happens before the first input is
    // written; the comma operator discards the void call and yields true.
    static bool missing_checked = (check_missing_file_ends_the_run(), true);
    (void)missing_checked;

    fuzz_harness::start_program();
    fuzz_harness::write_file(edition::THIS.config_file, data, size);
    // A known value goes in after the power-on and before the read, so the comparison below shows
    // whether the reader changed current_path.
    std::strcpy(current_path, "C:\\");
    try {
        read_config_file();
    } catch (const pc::ProgramEnd&) {
        fuzz_harness::fail("an existing configuration file ends the run");
    }

    fuzz_harness::check(mask_count >= 0 && mask_count <= MASK_SLOTS, "mask_count within 0..50");
    for (int i = 0; i < MASK_SLOTS; ++i) {
        fuzz_harness::check(terminated(file_masks[i].pattern, MASK_FIELD), "a mask is terminated in its slot");
        if (i >= mask_count) fuzz_harness::check(file_masks[i].pattern[0] == 0, "slots past mask_count are empty");
    }
    fuzz_harness::check(std::strcmp(current_path, "C:\\") == 0, "template slot 0 is left to the browser");
    for (int slot = 1; slot < TEMPLATE_SLOTS; ++slot) {
        const char* line = command_templates[slot].line;
        fuzz_harness::check(terminated(line, TEMPLATE_FIELD), "a template is terminated in its slot");
        // strlen may run here because a failed termination check above has already aborted.
        fuzz_harness::check(std::strlen(line) <= 79, "a template holds 79 characters at most");
    }

    // Each slot is parsed, including those a short file never reached, and the checks follow each
    // parse because the next one works on the same play_settings.
    for (int16_t number = 1; number < TEMPLATE_SLOTS; ++number) {
        parse_internal_template(number);
        fuzz_harness::check(terminated(play_settings.picture_name, NAME_FIELD), "picture_name terminated");
        // Evenness makes the half exact: a factor of 8190 must come with a noise_half of 4095.
        fuzz_harness::check(play_settings.noise_factor % 2 == 0 && play_settings.noise_factor >= 0 &&
                                play_settings.noise_factor <= 8190 &&
                                play_settings.noise_half == play_settings.noise_factor / 2,
                            "noise_factor even within 0..8190, noise_half its half");
    }
    return 0;
}
