// build_outside_command on any template, path and entry name: the command line that
// would be run for one entry. Input: the template line, the current path and the
// entry's name, separated by NUL bytes, each cut to what its field holds (79 characters
// and a line end, 80, 12). Nothing is run.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "browser/browser.h"
#include "control/config_file.h"
#include "harness.h"

namespace {

// The next NUL-separated piece of the input.
std::string_view next_piece(const uint8_t*& data, size_t& size) {
    const char* text = reinterpret_cast<const char*>(data);
    size_t length = strnlen(text, size);
    std::string_view piece(text, length);
    size_t used = std::min(size, length + 1);
    data += used;
    size -= used;
    return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line = next_piece(data, size);
    std::string_view path = next_piece(data, size);
    std::string_view name = next_piece(data, size);
    line = line.substr(0, 79);
    if (size_t end = line.find('\n'); end != line.npos) line = line.substr(0, end + 1);
    path = path.substr(0, PATH_LIMIT);
    name = name.substr(0, ENTRY_NAME_FIELD - 2);

    std::memset(command_templates, 0, sizeof command_templates);
    std::memcpy(command_templates[1].line, line.data(), line.size());
    std::memcpy(current_path, path.data(), path.size());
    std::memset(entry_names[0], 0, ENTRY_NAME_FIELD);
    std::memcpy(entry_names[0], name.data(), name.size());
    entry_state[0] = ENTRY_FILE;
    entry_count = 1;
    std::memset(line_buffer, 0x5A, LINE_BUFFER_SIZE);

    const size_t percent = line.find('%');
    const int16_t index = percent == line.npos ? int16_t(-1) : int16_t(percent);
    const bool built = build_outside_command(0, 1, index);
    if (index < 0) fuzz_harness::check(!built, "a template without % builds no command");
    if (!built) return 0;

    const std::string_view command(line_buffer, strnlen(line_buffer, LINE_BUFFER_SIZE));
    fuzz_harness::check(command.size() < size_t(LINE_BUFFER_SIZE), "the command is terminated inside line_buffer");
    std::string_view after = line.substr(percent + 1);
    if (!after.empty() && after.back() == '\n') after.remove_suffix(1);
    fuzz_harness::check(command.size() == percent + path.size() + name.size() + after.size(), "nothing is cut");
    fuzz_harness::check(command.substr(0, percent) == line.substr(0, percent), "the text before % stays");
    fuzz_harness::check(command.substr(percent, path.size()) == path, "the path stands in place of %");
    fuzz_harness::check(command.substr(percent + path.size(), name.size()) == name, "then the entry's name");
    fuzz_harness::check(command.substr(percent + path.size() + name.size()) == after, "then the rest of the line");
    return 0;
}
