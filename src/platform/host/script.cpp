// The input script: parsed once into commands stamped with the machine time at which
// they are carried out; `wait` moves the stamp on.
#include "platform/host/script.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/host/host_keys.h"
#include "platform/host/display.h"
#include "platform/host/host_files.h"
#include "platform/hardware/kbc.h"
#include "platform/machine/machine_state.h"
#include "platform/hardware/mouse_device.h"
#include "platform/host/screen_capture.h"

namespace script {
namespace {

State& state() { return pc::machine().script; }

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

int button_of(const std::string& name) {
    if (name == "left") return mouse_device::LEFT;
    if (name == "right") return mouse_device::RIGHT;
    if (name == "middle") return mouse_device::MIDDLE;
    return -1;
}

// A number too large for a long is no number: strtol would give LONG_MAX for it.
bool whole_number(const std::string& s, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtol(s.c_str(), &end, 10);
    return *end == 0 && errno != ERANGE;
}

void tap(uint8_t scan, bool shifted) {
    if (shifted) kbc::press(kbc::SCAN_LSHIFT);
    kbc::press(scan);
    kbc::release(scan);
    if (shifted) kbc::release(kbc::SCAN_LSHIFT);
}

void cannot_write(const std::string& file) {
    std::fprintf(stderr, "%s: cannot write %s\n", pc::settings().program.c_str(), file.c_str());
}

// A command's words after its name: `rest` trimmed, `text` as written (for type). A
// parser fills the command, or says why the words are wrong; `adds` false keeps it out
// of the script (a wait, the release of a host key), `at_us` is the stamp the next gets.
struct Words {
    std::string rest, text;
    uint64_t& at_us;
    bool adds = true;
};
using Parser = const char* (*)(Words&, Command&);

const char* no_words(Words& w, Command&) { return w.rest.empty() ? nullptr : "unknown command"; }

const char* wait_words(Words& w, Command&) {
    long n = 0;
    if (!whole_number(w.rest, n) || n < 0) return "wait needs milliseconds";
    // The times must not wrap round, or later commands would come due first.
    if (uint64_t(n) >= (UINT64_MAX - w.at_us) / 1000) return "wait beyond the clock's range";
    w.at_us += uint64_t(n) * 1000;
    w.adds = false;
    return nullptr;
}

const char* hold_words(Words& w, Command& c) {
    long n = 0;
    if (!whole_number(w.rest, n) || n < 0 || n > 60000) return "hold needs milliseconds, at most 60000";
    c.a = int(n);
    return nullptr;
}

void run_host_key(const Command& c) { host_keys::press(key_table::HostAction(c.a)); }
void run_up(const Command& c) { kbc::release(uint8_t(c.a)); }

// A PC key by name, or one of the host's keys, which act as they go down.
const char* key_words(Words& w, Command& c) {
    auto scan = kbc::scan_of_name(w.rest);
    if (auto action = scan ? std::nullopt : host_keys::of_name(w.rest)) {
        if (c.run == run_up) w.adds = false;   // the release of a host key: nothing to do
        c.run = run_host_key;
        c.a = int(*action);
        return nullptr;
    }
    if (!scan) return "unknown key";
    c.a = *scan;
    return nullptr;
}

const char* type_words(Words& w, Command& c) {
    c.text = w.text;
    return nullptr;
}

const char* mouse_words(Words& w, Command& c) {
    std::istringstream xy(w.rest);
    std::string xs, ys, extra;
    long x = 0, y = 0;
    xy >> xs >> ys >> extra;
    if (!whole_number(xs, x) || !whole_number(ys, y) || !extra.empty() || x < INT_MIN || x > INT_MAX || y < INT_MIN ||
        y > INT_MAX)
        return "mouse needs X Y";
    c.a = int(x);
    c.b = int(y);
    return nullptr;
}

const char* button_words(Words& w, Command& c) {
    c.a = button_of(w.rest);
    return c.a < 0 ? "button is left, right or middle" : nullptr;
}

// One drop of several files: their paths separated by "|".
const char* drop_words(Words& w, Command& c) {
    std::stringstream paths(w.rest);
    for (std::string path; std::getline(paths, path, '|');)
        if (!trim(path).empty()) c.paths.push_back(trim(path));
    return c.paths.empty() ? "needs a file name" : nullptr;
}

const char* file_words(Words& w, Command& c) {
    if (w.rest.empty()) return "needs a file name";
    c.text = w.rest;
    return nullptr;
}

void run_key(const Command& c) { tap(uint8_t(c.a), false); }
void run_down(const Command& c) { kbc::press(uint8_t(c.a)); }
void run_type(const Command& c) {
    for (char ch : c.text)
        if (auto keys = kbc::keys_for_char(ch)) tap(keys->first, keys->second);
}
void run_mouse(const Command& c) { mouse_device::move_to(c.a, c.b); }
void run_click(const Command& c) {
    mouse_device::button(c.a, true);
    mouse_device::button(c.a, false);
}
void run_press(const Command& c) { mouse_device::button(c.a, true); }
void run_release(const Command& c) { mouse_device::button(c.a, false); }
void run_shot(const Command& c) {
    if (!screen_capture::save_png(c.text)) cannot_write(c.text);
}
void run_frame(const Command& c) {
    if (!screen_capture::save_frame(c.text)) cannot_write(c.text);
}
void run_hold(const Command& c) { pc::hold(unsigned(c.a)); }
void run_stats(const Command&) { pc::print_counters(); }
// Headless there is no event queue: the drop goes where the window's would.
void run_drop(const Command& c) {
    if (display::is_open()) {
        display::push_drop(c.paths);
        return;
    }
    for (const auto& path : c.paths) host_files::dropped(path);
    host_files::drop_complete();
}

// The script's commands: a new one is a row here and its two functions (a parser may
// hand a command to another: a host key's name to run_host_key).
struct Row {
    const char* name;
    Parser parse;
    void (*run)(const Command&);
};
constexpr Row COMMANDS[] = {
    {"wait", wait_words, nullptr},
    {"stats", no_words, run_stats},
    {"hold", hold_words, run_hold},
    {"key", key_words, run_key},
    {"down", key_words, run_down},
    {"up", key_words, run_up},
    {"type", type_words, run_type},
    {"mouse", mouse_words, run_mouse},
    {"click", button_words, run_click},
    {"press", button_words, run_press},
    {"release", button_words, run_release},
    {"drop", drop_words, run_drop},
    {"shot", file_words, run_shot},
    {"frame", file_words, run_frame},
};

}  // namespace

void clear() { state() = State{}; }

bool load(const std::string& text, std::string& error) {
    std::vector<Command> parsed;
    uint64_t at_us = 0;
    std::string piece;
    std::string normalised = text;
    for (auto& ch : normalised)
        if (ch == '\n') ch = ';';
    std::stringstream in(normalised);
    while (std::getline(in, piece, ';')) {
        std::string line = trim(piece);
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find_first_of(" \t");
        std::string word = line.substr(0, space);
        auto fail = [&](const char* why) {
            error = "input script: " + std::string(why) + ": \"" + line + "\"";
            return false;
        };
        const Row* row = nullptr;
        for (const Row& r : COMMANDS)
            if (word == r.name) row = &r;
        if (!row) return fail("unknown command");
        Words words{space == std::string::npos ? std::string() : trim(line.substr(space)),
                    space == std::string::npos ? std::string() : line.substr(space + 1), at_us};
        Command c;
        c.at_us = at_us;
        c.run = row->run;
        if (const char* why = row->parse(words, c)) return fail(why);
        if (words.adds) parsed.push_back(c);
    }
    state().commands = std::move(parsed);
    state().next_command = 0;
    state().end_us = at_us;
    return true;
}

bool run_due(uint64_t now_us) {
    State& s = state();
    bool ran = false;
    for (; s.next_command < s.commands.size() && s.commands[s.next_command].at_us <= now_us; ran = true) {
        const Command& c = s.commands[s.next_command++];
        c.run(c);
    }
    return ran;
}

uint64_t next_due_us() {
    const State& s = state();
    return s.next_command < s.commands.size() ? s.commands[s.next_command].at_us : UINT64_MAX;
}

bool finished(uint64_t now_us) {
    const State& s = state();
    return s.next_command >= s.commands.size() && now_us >= s.end_us;
}

}  // namespace script
