// Which names are modules, and the MOD-style header of the engine's other formats
// (formats.h).
#include "platform/player/formats.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/machine/machine.h"
#include "platform/machine/host_text.h"
#include "platform/player/player_engine.h"

namespace {

constexpr size_t TITLE_BYTES = 20, NAME_BYTES = 22, RECORD_BYTES = 30, RECORDS = 31;
constexpr size_t HEADER_BYTES = TITLE_BYTES + RECORDS * RECORD_BYTES;  // 950
static_assert(HEADER_BYTES == 950);

// Unicode of code page 437's upper half, 80h..FFh: what the program's font draws there.
constexpr std::array<char32_t, 128> CP437_HIGH = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint8_t cp437_of(char32_t c) {
    if (c < 0x80) return uint8_t(c);
    auto at = std::find(CP437_HIGH.begin(), CP437_HIGH.end(), c);
    return at == CP437_HIGH.end() ? uint8_t('?') : uint8_t(0x80 + (at - CP437_HIGH.begin()));
}

// UTF-8 from the engine into at most `width` bytes of code page 437; what the font has
// no glyph for, and bytes that are no UTF-8, become '?'.
std::string to_cp437(const std::string& text, size_t width) {
    std::string out;
    for (size_t i = 0; i < text.size() && out.size() < width;) {
        const uint8_t lead = uint8_t(text[i]);
        const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        char32_t c = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
        bool valid = n != 0 && i + n <= text.size();
        for (size_t k = 1; valid && k < n; ++k) {
            const uint8_t b = uint8_t(text[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (b & 0x3F);
        }
        out.push_back(valid ? char(cp437_of(c)) : '?');
        i += valid ? n : 1;
    }
    return out;
}

// The DOS program's own test (its playback driver's): the first two of the last three
// characters are mo, MO, ns or NS.
bool dos_played(const char* name) {
    const size_t length = std::strlen(name);
    if (length < 3) return false;
    const char* end = name + length - 3;
    return (end[0] == 'm' && end[1] == 'o') || (end[0] == 'M' && end[1] == 'O') || (end[0] == 'n' && end[1] == 's') ||
           (end[0] == 'N' && end[1] == 'S');
}

// The extension of the host file a DOS name stands for (of the DOS name itself when it
// stands for none), without its dot; "" when it has none.
std::string host_extension(const char* name) {
    std::optional<std::string> host = dosfs::to_host(name, true);
    std::string path = host ? *host : std::string(name);
    const size_t slash = path.find_last_of(host ? "/" : "\\:");
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : leaf.substr(dot + 1);
}

std::string host_path_of(const char* name) {
    std::optional<std::string> host = dosfs::to_host(name, true);
    return host ? *host : std::string(name);
}

// The file's bytes through the DOS services (the program folder's included), up to the
// engine's limit; nothing when it cannot be read or is larger.
std::optional<std::vector<uint8_t>> read_file(const char* name) {
    DosFile* file = dos_fopen(name, "rb");
    if (!file) return std::nullopt;
    const long length = dos_filelength(file);
    std::optional<std::vector<uint8_t>> data;
    if (length >= 0 && size_t(length) <= player_engine::MAX_MODULE_BYTES) {
        try {
            data.emplace(size_t(length));
            data->resize(dos_fread(data->data(), 1, data->size(), file));
        } catch (const std::bad_alloc&) {
            data.reset();
        }
    }
    dos_fclose(file);
    return data;
}

// The I key draws the information anew each time; the engine reads the file once while
// it stays the same.
struct LastHeader {
    std::string host_path;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    std::string header;
};

LastHeader& last_header() {
    static LastHeader last;
    return last;
}

std::optional<std::string> header_of(const char* name) {
    const std::string host = host_path_of(name);
    struct stat st{};
    const bool known = stat(host.c_str(), &st) == 0;
    LastHeader& last = last_header();
    if (known && last.host_path == host && last.inode == st.st_ino && last.size == st.st_size &&
        last.modified.tv_sec == st.st_mtim.tv_sec &&
        last.modified.tv_nsec == st.st_mtim.tv_nsec)
        return last.header;
    std::optional<std::vector<uint8_t>> data = read_file(name);
    if (!data) return std::nullopt;
    std::optional<player_engine::ModuleNames> names = player_engine::module_names(*data);
    if (!names) return std::nullopt;
    std::string header(HEADER_BYTES, '\0');
    const std::string title = to_cp437(names->title, TITLE_BYTES);
    std::copy(title.begin(), title.end(), header.begin());
    for (size_t i = 0; i < RECORDS && i < names->names.size(); ++i) {
        const std::string text = to_cp437(names->names[i], NAME_BYTES);
        std::copy(text.begin(), text.end(), header.begin() + ptrdiff_t(TITLE_BYTES + i * RECORD_BYTES));
    }
    if (known) last = {host, st.st_ino, st.st_size, st.st_mtim, header};
    return header;
}

}  // namespace

bool host_module_name(const char* name) {
    if (!name || !*name || pc::settings().formats == pc::Formats::dos || dos_played(name)) return false;
    return player_engine::plays_extension(host_extension(name));
}

DosFile* host_module_header(const char* name) {
    if (!host_module_name(name)) return nullptr;
    std::optional<std::string> header = header_of(name);
    return header ? dosfs::open_bytes(*header) : nullptr;
}

void host_name_not_played(const char* name) {
    if (!name || !*name) return;
    const std::string program = pc::settings().program.empty() ? "q-vel" : pc::settings().program;
    const bool other_format = player_engine::plays_extension(host_extension(name));
    const char* why = other_format && pc::settings().formats == pc::Formats::dos
                          ? "not played with QVEL_FORMATS=dos (the DOS program played only MOD and NST names, in capitals or in small letters)"
                          : "not a module or picture that can be played";
    std::fprintf(stderr, "%s: %s: %s\n", program.c_str(), pc::printable(host_path_of(name)).c_str(), why);
}
