// The DOS view of host folders: path translation (dosfs::to_host, dosfs::from_host),
// change of directory, find first/next with any pattern and attribute mask, opening and
// reading, and the drive services. Input: commands, one per line, each a letter and its
// argument:
//   c PATH        dos_chdir                   t PATH   to_host
//   T PATH        to_host for a new leaf      h PATH   from_host of the tree's folder + "/" + PATH
//   f A PATTERN   dos_findfirst with mask A, then find next to the end
//   x B B B B     dos_findnext with this search handle (little-endian)
//   o M PATH      dos_fopen in mode M (r, b = rb, t = rt, anything else as given), read, close
//   s D           dos_setdisk(D - 'a')         g D   dos_getcurdir(D - '@')
// The drives C:, D: and E: are folders of a fixed tree inside the temporary folder, so
// nothing outside it is ever looked at by name: a from_host path that would climb out of
// the tree is not asked for.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "harness.h"

namespace {

std::string tree;

void make_file(const std::string& relative, std::string_view bytes = "data") {
    std::ofstream out(tree + "/" + relative, std::ios::binary);
    out << bytes;
}

// Names of every kind the alias rules meet: valid 8.3 names, clashes of case, long and
// blank-holding names, several dots, non-ASCII, hidden, links good and bad, a FIFO, a
// read-only file, a run of names with one stem, and folders nested below DOS's limit.
void make_tree() {
    tree = fuzz_harness::host_path("tree");
    namespace fs = std::filesystem;
    fs::create_directories(tree + "/sub/deeper dir");
    fs::create_directories(tree + "/very long directory name/a/b/c/d/e/f/g/h");
    for (const char* name : {"README.TXT", "readme.txt", "Long File Name.mod", "a b.c.d", "\xC3\x84\xC3\x96\xC3\x9C.mod",
                             ".hidden", "x.y.z", "NOEXT", "sub/FILE.MOD", "sub/deeper dir/inner.txt",
                             "very long directory name/x.txt", "ro.txt", "~1.MOD", "A~1.MOD", "README~1.TXT"})
        make_file(name);
    for (int i = 1; i <= 12; ++i) make_file("longname" + std::to_string(i) + ".mod");
    fs::create_symlink("sub", tree + "/link");
    fs::create_symlink("nowhere", tree + "/dangling");
    mkfifo((tree + "/pipe").c_str(), 0600);
    chmod((tree + "/ro.txt").c_str(), 0444);
}

// The argument of a command, up to the first NUL: the services take C strings.
std::string c_string(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

bool inside_tree(const std::string& host) {
    if (host != tree && host.rfind(tree + "/", 0) != 0) return false;
    std::string_view rest = std::string_view(host).substr(tree.size());
    return rest.find("/../") == rest.npos && !rest.ends_with("/..") && rest.find("/./") == rest.npos &&
           !rest.ends_with("/.");
}

// Whether PATH, taken component by component from the tree's folder, stays inside it.
// Links in the tree lead down, never up, so counting is enough.
bool stays_in_tree(std::string_view path) {
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == path.npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part == "..") --depth;
        else if (!part.empty() && part != ".") ++depth;
        if (depth < 0) return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> real(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool dos_name_shape(const char* name) {
    size_t length = strnlen(name, sizeof DosFindData::name);
    if (length == 0 || length >= sizeof DosFindData::name) return false;
    std::string_view n(name, length);
    if (n == "." || n == "..") return true;
    size_t dot = n.find('.');
    std::string_view stem = n.substr(0, dot), ext = dot == n.npos ? std::string_view() : n.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3 || ext.find('.') != ext.npos) return false;
    for (char c : n)
        if (c >= 'a' && c <= 'z') return false;
    return true;
}

void check_found(const DosFindData& found, int mask) {
    fuzz_harness::check(dos_name_shape(found.name), "find gives an upper-case 8.3 name");
    fuzz_harness::check(!(found.attrib & FA_DIREC) || (mask & FA_DIREC), "folders only when the mask asks for them");
}

void find(std::string_view argument) {
    if (argument.empty()) return;
    const int mask = uint8_t(argument[0]);
    const std::string pattern = c_string(argument.substr(1));
    DosFindData found;
    if (dos_findfirst(pattern.c_str(), &found, mask) != 0) return;
    check_found(found, mask);
    for (int i = 0; i < 64 && dos_findnext(&found) == 0; ++i) check_found(found, mask);
}

void find_next_with(std::string_view argument) {
    DosFindData found;
    found.search = 0;
    for (size_t i = 0; i < 4 && i < argument.size(); ++i) found.search |= uint32_t(uint8_t(argument[i])) << (8 * i);
    if (dos_findnext(&found) == 0) fuzz_harness::check(dos_name_shape(found.name), "find next gives an 8.3 name");
}

void open_and_read(std::string_view argument) {
    if (argument.empty()) return;
    const char kind = argument[0];
    const std::string mode = kind == 'r' ? "r" : kind == 'b' ? "rb" : kind == 't' ? "rt" : std::string(1, kind);
    const std::string name = c_string(argument.substr(1));
    DosFile* file = dos_fopen(name.c_str(), mode.c_str());
    if (!file) return;
    char line[16];
    for (int i = 0; i < 4 && dos_fgets(line, sizeof line, file); ++i)
        fuzz_harness::check(std::strlen(line) < sizeof line, "fgets stays in its buffer");
    uint8_t block[8];
    fuzz_harness::check(dos_fread(block, 1, sizeof block, file) <= sizeof block, "fread stays in its buffer");
    dos_fgetc(file);
    fuzz_harness::check(dos_fclose(file) == 0, "a file opened closes");
}

void current_directory(std::string_view argument) {
    const int drive = argument.empty() ? 0 : int(uint8_t(argument[0])) - '@';
    char dir[80];
    std::memset(dir, 0x5A, sizeof dir);
    if (dos_getcurdir(drive, dir) != 0) return;
    fuzz_harness::check(strnlen(dir, 64) <= 63, "the current directory fits its 64 bytes");
    for (size_t i = 64; i < sizeof dir; ++i) fuzz_harness::check(dir[i] == 0x5A, "nothing past the 64 bytes");
}

void to_host(std::string_view argument, bool new_leaf) {
    const auto host = dosfs::to_host(c_string(argument), new_leaf);
    if (host) fuzz_harness::check(inside_tree(*host), "a DOS path names a host path inside its drive");
}

// From host to DOS and back leads to the same file.
void from_host(std::string_view argument) {
    const std::string relative = c_string(argument);
    if (!stays_in_tree(relative)) return;
    const std::string host = tree + "/" + relative;
    const auto dos = dosfs::from_host(host);
    if (!dos) return;
    const auto back = dosfs::to_host(*dos);
    fuzz_harness::check(back.has_value(), "the DOS form of a host path resolves");
    fuzz_harness::check(inside_tree(*back), "and inside the drives");
    fuzz_harness::check(real(*back) == real(host), "to the same file");
}

void run_command(std::string_view line) {
    if (line.empty()) return;
    const std::string_view argument = line.substr(1).substr(line.size() > 1 && line[1] == ' ' ? 1 : 0);
    switch (line[0]) {
        case 'c': dos_chdir(c_string(argument).c_str()); current_directory(""); break;
        case 't': to_host(argument, false); break;
        case 'T': to_host(argument, true); break;
        case 'h': from_host(argument); break;
        case 'f': find(argument); break;
        case 'x': find_next_with(argument); break;
        case 'o': open_and_read(argument); break;
        case 's': dos_setdisk(argument.empty() ? -1 : int(uint8_t(argument[0])) - 'a'); break;
        case 'g': current_directory(argument); break;
        default: break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool tree_made = (fuzz_harness::start(), make_tree(), true);
    (void)tree_made;
    fuzz_harness::start();
    // A remount puts a drive's current directory back at its root.
    if (!dosfs::mount('c', tree) || !dosfs::mount('d', tree + "/sub") ||
        !dosfs::mount('e', tree + "/very long directory name"))
        fuzz_harness::fail("the tree mounts");
    dos_setdisk(2);

    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    for (int commands = 0; start < input.size() && commands < 64; ++commands) {
        size_t end = input.find('\n', start);
        if (end == input.npos) end = input.size();
        run_command(input.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
