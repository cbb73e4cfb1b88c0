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
#include "platform/dos/dos_names.h"

#include <algorithm>
#include <cstring>

namespace dosnames {
namespace {

constexpr uint32_t MAX_ALIAS_NUMBER = 999999;  // "X~999999" is the last that fits 8 characters

// Letters, digits and the characters DOS allows in a file name besides them.
constexpr std::array<bool, 256> NAME_CHARS = [] {
    std::array<bool, 256> chars{};
    for (int c = 0; c < 256; ++c)
        chars[size_t(c)] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    for (const char* c = "!#$%&'()-@^_`{}~"; *c; ++c) chars[uint8_t(*c)] = true;
    return chars;
}();

bool is_dos_name_char(unsigned char c) { return NAME_CHARS[c]; }

bool valid_field(std::string_view s, size_t max_chars) {
    if (s.empty() || s.size() > max_chars) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return is_dos_name_char(uint8_t(c)); });
}

ShortName alias_part(std::string_view part, size_t max_chars) {
    ShortName out;
    for (unsigned char c : part) {
        if (out.size == max_chars) break;
        if (c == ' ' || c == '.' || (c >= 0x80 && c < 0xC0)) continue;  // UTF-8 continuation bytes
        out.chars[out.size++] = is_dos_name_char(c) ? upper(char(c)) : '_';
    }
    return out;
}

// STEM~NUMBER.EXT, the stem cut to leave room for the number.
ShortName alias_of(const ShortName& stem, const ShortName& ext, uint32_t number) {
    char digits[8];
    int digit_count = 0;
    for (uint32_t n = number; n != 0; n /= 10) digits[digit_count++] = char('0' + n % 10);
    std::reverse(digits, digits + digit_count);
    ShortName name;
    for (size_t k = 0; k < std::min<size_t>(stem.size, size_t(7 - digit_count)); ++k) name.chars[name.size++] = stem.chars[k];
    name.chars[name.size++] = '~';
    for (int k = 0; k < digit_count; ++k) name.chars[name.size++] = digits[k];
    if (ext.size) {
        name.chars[name.size++] = '.';
        for (uint8_t k = 0; k < ext.size; ++k) name.chars[name.size++] = ext.chars[k];
    }
    return name;
}

// Names of at most 12 bytes, each with a number, in one block: a folder's 100,000 names
// cost no allocation each. Open addressing, at most half full.
class NameSet {
public:
    explicit NameSet(size_t expected) {
        size_t slots = 16;
        while (slots < expected * 2) slots *= 2;
        slots_.resize(slots);
    }
    size_t size() const { return count_; }
    // A big folder's set is far bigger than the cache: the slot a name will go to is
    // fetched a few names before it is inserted.
    void prefetch(const ShortName& name) const { __builtin_prefetch(&slots_[hash(name) & (slots_.size() - 1)]); }
    // False when the name is there already.
    bool insert(const ShortName& name, uint32_t value) {
        Slot& slot = find(name);
        if (slot.used) return false;
        place(slot, name, value);
        return true;
    }
    // The name's number, 0 when it is not there; nothing is added.
    uint32_t peek(const ShortName& name) {
        const Slot& slot = find(name);
        return slot.used ? slot.value : 0;
    }
    // The name's number, 0 when it was not there.
    uint32_t& at(const ShortName& name) {
        Slot& slot = find(name);
        if (!slot.used) return place(slot, name, 0).value;
        return slot.value;
    }

private:
    struct Slot {
        ShortName name;
        bool used = false;
        uint32_t value = 0;
    };
    static uint64_t hash(const ShortName& name) {
        uint64_t head = 0, tail = 0;
        std::memcpy(&head, name.chars.data(), 8);
        std::memcpy(&tail, name.chars.data() + 8, 4);
        uint64_t h = (head ^ (tail << 32 | name.size)) * 0x9E3779B97F4A7C15u;
        h ^= h >> 32;
        h = (h ^ tail) * 0xD6E8FEB86659FD93u;
        return h ^ (h >> 32);
    }
    Slot& find(const ShortName& name) {
        size_t mask = slots_.size() - 1;
        for (size_t k = hash(name) & mask;; k = (k + 1) & mask) {
            Slot& slot = slots_[k];
            if (!slot.used || (slot.name.size == name.size && slot.name.chars == name.chars)) return slot;
        }
    }
    Slot& place(Slot& slot, const ShortName& name, uint32_t value) {
        slot.name = name;
        slot.used = true;
        slot.value = value;
        if (++count_ * 2 > slots_.size()) {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.size() * 2, Slot{});
            count_ = 0;
            for (const Slot& o : old)
                if (o.used) place(find(o.name), o.name, o.value);
            return find(name);
        }
        return slot;
    }
    std::vector<Slot> slots_;
    size_t count_ = 0;
};

// How far ahead of the name at hand the next names' places in the set are prefetched.
constexpr size_t PREFETCH_AHEAD = 64;

// Plain names first: in byte order an upper-case spelling comes before its lower-case
// twins, so README.TXT keeps its name and readme.txt gets the alias.
void give_plain_names(const std::vector<std::string_view>& hosts, std::vector<ShortName>& dos, NameSet& taken) {
    for (size_t i = 0; i < hosts.size(); ++i) {
        std::string_view host = hosts[i];
        if (!is_valid_83(host)) continue;
        ShortName& name = dos[i];
        for (char c : host) name.chars[name.size++] = upper(c);
    }
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (i + PREFETCH_AHEAD < hosts.size() && dos[i + PREFETCH_AHEAD].size != 0)
            taken.prefetch(dos[i + PREFETCH_AHEAD]);
        if (dos[i].size != 0 && !taken.insert(dos[i], 0)) dos[i].size = 0;
    }
}

// A name that needs an alias: the alias's stem and extension, and the two as one pair.
struct LongName {
    size_t index;
    ShortName stem, ext, pair;
};

// The names left without a DOS name (`count` of them), in the host's byte order.
std::vector<LongName> long_names(const std::vector<std::string_view>& hosts, const std::vector<ShortName>& dos,
                                 size_t count) {
    std::vector<LongName> longs;
    longs.reserve(count);
    for (size_t i = 0; i < hosts.size(); ++i) {
        if (dos[i].size != 0) continue;
        std::string_view host = hosts[i];
        size_t dot = host.rfind('.');
        LongName l{i, alias_part(host.substr(0, dot), 6),
                   dot == std::string_view::npos ? ShortName{} : alias_part(host.substr(dot + 1), 3), {}};
        if (l.stem.size == 0) l.stem.chars[l.stem.size++] = '_';
        l.pair = l.stem;
        l.pair.chars[l.pair.size++] = '.';
        for (uint8_t k = 0; k < l.ext.size; ++k) l.pair.chars[l.pair.size++] = l.ext.chars[k];
        longs.push_back(l);
    }
    return longs;
}

// Each (stem, extension) pair counts on from where it stopped, so a folder full of long
// names with one prefix costs no more than one with distinct names.
void give_aliases(const std::vector<LongName>& longs, std::vector<ShortName>& dos, NameSet& taken) {
    NameSet next_number(longs.size());
    for (size_t k = 0; k < longs.size(); ++k) {
        const LongName& l = longs[k];
        uint32_t& number = next_number.at(l.pair);
        if (number == 0) number = 1;
        // The alias a name a few on will most likely get: its pair's next number, that
        // many further on when it is this name's pair.
        if (k + PREFETCH_AHEAD < longs.size()) {
            const LongName& on = longs[k + PREFETCH_AHEAD];
            uint32_t guess = on.pair.chars == l.pair.chars && on.pair.size == l.pair.size
                                 ? number + uint32_t(PREFETCH_AHEAD)
                                 : std::max<uint32_t>(next_number.peek(on.pair), 1);
            if (guess <= MAX_ALIAS_NUMBER) taken.prefetch(alias_of(on.stem, on.ext, guess));
        }
        for (; number <= MAX_ALIAS_NUMBER; ++number) {
            ShortName name = alias_of(l.stem, l.ext, number);
            if (taken.insert(name, 0)) {
                dos[l.index] = name;
                ++number;
                break;
            }
        }
    }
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

std::vector<ShortName> short_names_of(const std::vector<std::string_view>& hosts) {
    std::vector<ShortName> dos(hosts.size());
    NameSet taken(hosts.size());
    give_plain_names(hosts, dos, taken);
    give_aliases(long_names(hosts, dos, hosts.size() - taken.size()), dos, taken);
    return dos;
}

}  // namespace dosnames
