// DOS names: the 8.3 rules, the aliases host names get, and the wildcard match of find
// first/next. Pure functions of their text: no file system, no machine state.
//
// A valid 8.3 name is 1-8 name characters, optionally a dot and 1-3 more; name characters
// are letters, digits and !#$%&'()-@^_`{}~. A host name that is one appears upper-cased.
// Every other name gets an alias as Windows made them: up to 6 name characters (blanks
// and inner dots dropped, lower case raised, other characters DOS refuses turned into
// '_', one '_' for each non-ASCII character), "~N", and up to 3 characters of the last
// extension. Names are given out in the order they come (the host's byte order), plain
// names first, so an alias never takes a name a real 8.3 file has.
//
// Patterns are compared in the FCB form: 8 + 3 blank-filled fields, '*' filling the rest
// of its field with '?', and a '?' matching one character or the blank after the end.
#include "platform/dos_names.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace dosnames {
namespace {

constexpr uint32_t MAX_ALIAS_NUMBER = 999999;  // "X~999999" is the last that fits 8 characters

// The characters DOS allows in a file name besides letters and digits.
bool is_dos_name_char(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool valid_field(std::string_view s, size_t max_chars) {
    if (s.empty() || s.size() > max_chars) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return is_dos_name_char(uint8_t(c)); });
}

std::string alias_part(std::string_view part, size_t max_chars) {
    std::string out;
    for (unsigned char c : part) {
        if (out.size() == max_chars) break;
        if (c == ' ' || c == '.' || (c >= 0x80 && c < 0xC0)) continue;  // UTF-8 continuation bytes
        out += is_dos_name_char(c) ? upper(char(c)) : '_';
    }
    return out;
}

}  // namespace

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

bool is_valid_83(std::string_view name) {
    size_t dot = name.find('.');
    if (dot == std::string_view::npos) return valid_field(name, 8);
    return valid_field(name.substr(0, dot), 8) && valid_field(name.substr(dot + 1), 3);
}

FcbName fcb_form(std::string_view name) {
    FcbName out;
    out.fill(' ');
    if (name == "." || name == "..") {
        std::copy(name.begin(), name.end(), out.begin());
        return out;
    }
    size_t i = 0;
    auto field = [&](size_t first, size_t width) {
        size_t pos = 0;
        for (; i < name.size() && name[i] != '.'; ++i) {
            if (name[i] == '*') {
                while (pos < width) out[first + pos++] = '?';
                while (i < name.size() && name[i] != '.') ++i;
                break;
            }
            if (pos < width) out[first + pos++] = upper(name[i]);
        }
    };
    field(0, 8);
    if (i < name.size() && name[i] == '.') {
        ++i;
        field(8, 3);
    }
    return out;
}

bool fcb_match(const FcbName& pattern, const FcbName& name) {
    for (size_t k = 0; k < pattern.size(); ++k)
        if (pattern[k] != '?' && pattern[k] != name[k]) return false;
    return true;
}

std::vector<std::string> dos_names_of(const std::vector<std::string_view>& hosts) {
    std::vector<std::string> dos(hosts.size());
    // Plain names first: in byte order an upper-case spelling comes before its lower-case
    // twins, so README.TXT keeps its name and readme.txt gets the alias.
    std::unordered_set<std::string_view> taken;   // the names given out, in `dos`
    taken.reserve(hosts.size() * 2);
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!is_valid_83(hosts[i])) continue;
        dos[i] = upper(hosts[i]);
        if (!taken.insert(dos[i]).second) dos[i].clear();
    }
    // Each (stem, extension) pair counts on from where it stopped, so a folder full of
    // long names with one prefix costs no more than one with distinct names.
    std::unordered_map<std::string, uint32_t> next_number;
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (!dos[i].empty()) continue;
        size_t dot = hosts[i].rfind('.');
        std::string_view host = hosts[i];
        std::string stem = alias_part(host.substr(0, dot), 6);
        std::string ext = dot == std::string::npos ? std::string() : alias_part(host.substr(dot + 1), 3);
        if (stem.empty()) stem.push_back('_');
        uint32_t& number = next_number[stem + '.' + ext];
        if (number == 0) number = 1;
        for (; number <= MAX_ALIAS_NUMBER; ++number) {
            std::string digits = std::to_string(number);
            std::string name = stem.substr(0, 7 - digits.size()) + '~' + digits;
            if (!ext.empty()) name += '.' + ext;
            if (!taken.count(name)) {
                dos[i] = std::move(name);
                taken.insert(dos[i]);
                ++number;
                break;
            }
        }
    }
    return dos;
}

std::vector<std::string> dos_names_of(const std::vector<std::string>& hosts) {
    return dos_names_of(std::vector<std::string_view>(hosts.begin(), hosts.end()));
}

}  // namespace dosnames
