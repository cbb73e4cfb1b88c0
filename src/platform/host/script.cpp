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

void run(const Command& c) {
    switch (c.op) {
        case Op::key: tap(uint8_t(c.a), false); break;
        case Op::down: kbc::press(uint8_t(c.a)); break;
        case Op::up: kbc::release(uint8_t(c.a)); break;
        case Op::type:
            for (char ch : c.text)
                if (auto keys = kbc::keys_for_char(ch)) tap(keys->first, keys->second);
            break;
        case Op::mouse: mouse_device::move_to(c.a, c.b); break;
        case Op::click:
            mouse_device::button(c.a, true);
            mouse_device::button(c.a, false);
            break;
        case Op::press: mouse_device::button(c.a, true); break;
        case Op::release: mouse_device::button(c.a, false); break;
        case Op::shot:
            if (!screen_capture::save_png(c.text)) cannot_write(c.text);
            break;
        case Op::frame:
            if (!screen_capture::save_frame(c.text)) cannot_write(c.text);
            break;
        case Op::hold: pc::hold(unsigned(c.a)); break;
        case Op::stats: pc::print_counters(); break;
        case Op::host_key: host_keys::press(key_table::HostAction(c.a)); break;
        case Op::drop:
            // Headless there is no event queue: the drop goes where the window's would.
            if (display::is_open()) {
                display::push_drop(c.paths);
            } else {
                for (const auto& path : c.paths) host_files::dropped(path);
                host_files::drop_complete();
            }
            break;
    }
}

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
        std::string rest = space == std::string::npos ? std::string() : trim(line.substr(space));
        auto fail = [&](const char* why) {
            error = "input script: " + std::string(why) + ": \"" + line + "\"";
            return false;
        };
        Command c;
        c.at_us = at_us;
        long n = 0;
        if (word == "wait") {
            if (!whole_number(rest, n) || n < 0) return fail("wait needs milliseconds");
            // The times must not wrap round, or later commands would come due first.
            if (uint64_t(n) >= (UINT64_MAX - at_us) / 1000) return fail("wait beyond the clock's range");
            at_us += uint64_t(n) * 1000;
            continue;
        } else if (word == "stats" && rest.empty()) {
            c.op = Op::stats;
        } else if (word == "hold") {
            if (!whole_number(rest, n) || n < 0 || n > 60000) return fail("hold needs milliseconds, at most 60000");
            c.op = Op::hold;
            c.a = int(n);
        } else if (word == "key" || word == "down" || word == "up") {
            auto scan = kbc::scan_of_name(rest);
            // The host's keys act as they go down.
            if (auto action = scan ? std::nullopt : host_keys::of_name(rest)) {
                if (word == "up") continue;
                c.op = Op::host_key;
                c.a = int(*action);
                parsed.push_back(c);
                continue;
            }
            if (!scan) return fail("unknown key");
            c.op = word == "key" ? Op::key : word == "down" ? Op::down : Op::up;
            c.a = *scan;
        } else if (word == "type") {
            c.op = Op::type;
            c.text = space == std::string::npos ? std::string() : line.substr(space + 1);
        } else if (word == "mouse") {
            std::istringstream xy(rest);
            std::string xs, ys, extra;
            long x = 0, y = 0;
            xy >> xs >> ys >> extra;
            if (!whole_number(xs, x) || !whole_number(ys, y) || !extra.empty() || x < INT_MIN || x > INT_MAX ||
                y < INT_MIN || y > INT_MAX)
                return fail("mouse needs X Y");
            c.op = Op::mouse;
            c.a = int(x);
            c.b = int(y);
        } else if (word == "click" || word == "press" || word == "release") {
            c.a = button_of(rest);
            if (c.a < 0) return fail("button is left, right or middle");
            c.op = word == "click" ? Op::click : word == "press" ? Op::press : Op::release;
        } else if (word == "drop") {
            // One drop of several files: their paths separated by "|".
            std::stringstream paths(rest);
            for (std::string path; std::getline(paths, path, '|');)
                if (!trim(path).empty()) c.paths.push_back(trim(path));
            if (c.paths.empty()) return fail("needs a file name");
            c.op = Op::drop;
        } else if (word == "shot" || word == "frame") {
            if (rest.empty()) return fail("needs a file name");
            c.op = word == "shot" ? Op::shot : Op::frame;
            c.text = rest;
        } else {
            return fail("unknown command");
        }
        parsed.push_back(c);
    }
    state().commands = std::move(parsed);
    state().next_command = 0;
    state().end_us = at_us;
    return true;
}

bool run_due(uint64_t now_us) {
    State& s = state();
    bool ran = false;
    for (; s.next_command < s.commands.size() && s.commands[s.next_command].at_us <= now_us; ran = true)
        run(s.commands[s.next_command++]);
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
