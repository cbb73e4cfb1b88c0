// DOS drives, directories, names and files on temporary host folders.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "support/host_folder.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"

// Every lookup of a name the platform makes, counted while a test asks: the call itself
// goes on to the C library's.
namespace lookups {
std::atomic<bool> counting{false};
std::mutex mutex;
std::map<std::string, int> of_name;
}  // namespace lookups

extern "C" int fstatat(int fd, const char* name, struct stat* st, int flags) noexcept {
    using Real = int (*)(int, const char*, struct stat*, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fstatat"));
    if (lookups::counting) {
        std::lock_guard<std::mutex> lock(lookups::mutex);
        ++lookups::of_name[name];
    }
    return real(fd, name, st, flags);
}

namespace {

using host_folder::Folder;

struct Found {
    std::string name;
    uint8_t attrib;
    uint32_t size;
    bool operator==(const Found&) const = default;
};

std::vector<Found> find_all(const std::string& pattern, int attrib) {
    std::vector<Found> out;
    DosFindData f;
    for (int r = dos_findfirst(pattern.c_str(), &f, attrib); r == 0; r = dos_findnext(&f))
        out.push_back({f.name, f.attrib, f.size});
    return out;
}

std::vector<std::string> names_of(const std::vector<Found>& found) {
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(f.name);
    return names;
}

std::vector<std::string> find_names(const std::string& pattern, int attrib) { return names_of(find_all(pattern, attrib)); }

// The whole file through dos_fgetc, or nothing when it does not open.
std::optional<std::string> read_dos(const std::string& name, const char* mode = "rb") {
    DosFile* file = dos_fopen(name.c_str(), mode);
    if (!file) return std::nullopt;
    std::string text;
    for (int c = dos_fgetc(file); c >= 0; c = dos_fgetc(file)) text += char(c);
    dos_fclose(file);
    return text;
}

std::string curdir(int drive) {
    char dir[64] = "unchanged";
    if (dos_getcurdir(drive, dir) != 0) return "<error>";
    return dir;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(uint8_t(c)));
    return s;
}

// D:'s view of a folder made by Folder: "TMP\\QVxxxxxx".
std::string dos_of_tmp(const Folder& f) { return "TMP\\" + upper(f.base_name()); }

class DosFs : public ::testing::Test {
protected:
    Folder root;
    void SetUp() override {
        ASSERT_EQ(root.path().rfind("/tmp/qv", 0), 0u) << "the D: expectations need /tmp to be a real folder";
        dosfs::init(root.path());
    }
};

// ---- drives and current directories ----

TEST_F(DosFs, StartsOnCWithDAtTheStartFolder) {
    EXPECT_EQ(dos_getdisk(), 2);
    EXPECT_EQ(curdir(0), "");
    EXPECT_EQ(curdir(3), "");
    EXPECT_EQ(curdir(4), dos_of_tmp(root));
    for (int unmounted : {1, 2, 5, 26, 27, -1}) EXPECT_EQ(curdir(unmounted), "<error>") << unmounted;
    EXPECT_EQ(dos_getcurdir(0, nullptr), -1);
}

TEST_F(DosFs, SelectingAnUnmountedDriveChangesNothing) {
    struct Case {
        int select;
        int expect;
    };
    const Case cases[] = {{3, 3}, {2, 2}, {4, 2}, {0, 2}, {1, 2}, {25, 2}, {26, 2}, {-1, 2}, {1000, 2}};
    for (const Case& c : cases) {
        dos_setdisk(2);
        dos_setdisk(c.select);
        EXPECT_EQ(dos_getdisk(), c.expect) << c.select;
    }
    root.make_dir("e");
    ASSERT_TRUE(dosfs::mount('e', root / "e"));
    dos_setdisk(4);
    EXPECT_EQ(dos_getdisk(), 4);
    EXPECT_EQ(curdir(0), "");
    dosfs::init(root.path());   // forgets the mount
    EXPECT_EQ(dos_getdisk(), 2);
    dos_setdisk(4);
    EXPECT_EQ(dos_getdisk(), 2);
}

TEST_F(DosFs, DStaysAtItsRootWhenTheStartFolderIsTooDeepForDos) {
    // "TMP\\QVxxxxxx" is 12 characters; five "\\AAAAAAAA" and "\\BBBBB" make 63, DOS's most.
    std::string fits = "aaaaaaa1/aaaaaaa2/aaaaaaa3/aaaaaaa4/aaaaaaa5/bbbbb";
    std::string too_deep = fits + "/c";
    root.make_dir(too_deep);
    dosfs::init(root / fits);
    EXPECT_EQ(curdir(4), dos_of_tmp(root) + "\\AAAAAAA1\\AAAAAAA2\\AAAAAAA3\\AAAAAAA4\\AAAAAAA5\\BBBBB");
    EXPECT_EQ(curdir(4).size(), 63u);
    dosfs::init(root / too_deep);
    EXPECT_EQ(curdir(4), "");
    EXPECT_EQ(curdir(3), "");
    root.make_dir(".hidden/start");   // no DOS name leads there
    dosfs::init(root / ".hidden/start");
    EXPECT_EQ(curdir(4), "");
}

TEST_F(DosFs, ChdirFollowsDosRules) {
    root.make_dir("music/mods");
    root.make_dir("Docs Folder");
    root.write("song.mod", "x");
    struct Step {
        const char* path;
        int result;
        const char* c_dir;   // C:'s current directory afterwards
    };
    const Step steps[] = {
        {"MUSIC", 0, "MUSIC"},
        {"mods", 0, "MUSIC\\MODS"},
        {"..", 0, "MUSIC"},
        {"..\\docsfo~1", 0, "DOCSFO~1"},
        {"\\music\\mods", 0, "MUSIC\\MODS"},
        {"\\", 0, ""},
        {"..", -1, ""},           // a root has no parent
        {"SONG.MOD", -1, ""},     // a file
        {"NOPE", -1, ""},
        {"", -1, ""},
        {"MUSIC\\*", -1, ""},
        {"C:MUSIC", 0, "MUSIC"},
        {".", 0, "MUSIC"},
        {"c:/music/mods/", 0, "MUSIC\\MODS"},
        {"D:\\", 0, "MUSIC\\MODS"},   // D:'s directory, not C:'s
        {"E:\\", -1, "MUSIC\\MODS"},
        {"C:", 0, "MUSIC\\MODS"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(dos_chdir(s.path), s.result) << s.path;
        EXPECT_EQ(curdir(3), s.c_dir) << s.path;
        EXPECT_EQ(dos_getdisk(), 2) << s.path;
    }
    EXPECT_EQ(curdir(4), "");
    EXPECT_EQ(dos_chdir(nullptr), -1);
}

TEST_F(DosFs, ChdirRefusesADirectoryBeyondDosLength) {
    std::string seven = "dirname1/dirname2/dirname3/dirname4/dirname5/dirname6/dirname7";
    root.make_dir(seven + "/dirname8");
    ASSERT_EQ(dos_chdir(seven.c_str()), 0);   // 7 x 9 - 1 = 62 characters
    EXPECT_EQ(curdir(0).size(), 62u);
    EXPECT_EQ(dos_chdir("dirname8"), -1);
    EXPECT_EQ(curdir(0).size(), 62u);
}

// ---- names through DOS eyes ----

TEST_F(DosFs, HostNamesGetStableAliases) {
    struct Case {
        const char* host;
        const char* dos;
    };
    const Case cases[] = {
        {"SONG.MOD", "SONG.MOD"},
        {"song.mod", "SONG~1.MOD"},          // its upper-case twin keeps the plain name
        {"tune.nst", "TUNE.NST"},
        {"Long File Name.mod", "LONGFI~1.MOD"},
        {"longfilename.mod", "LONGFI~2.MOD"},
        {"archive.tar.gz", "ARCHIV~1.GZ"},
        {"a+b=c.txt", "A_B_C~1.TXT"},
        {"caf\xC3\xA9.mod", "CAF_~1.MOD"},   // one '_' for one non-ASCII character
        {"page.html", "PAGE~1.HTM"},
        {"noextension_long", "NOEXTE~1"},
        {"LONGNA~1.MOD", "LONGNA~1.MOD"},    // a real name is never taken by an alias
        {"longname_a.mod", "LONGNA~2.MOD"},
        {"two words", "TWOWOR~1"},
        {"trailing.", "TRAILI~1"},
        {"x.y.z", "XY~1.Z"},
        {"new\nline.txt", "NEW_LI~1.TXT"},
        {"x;y.mod", "X_Y~1.MOD"},
        {"A", "A"},
    };
    for (const Case& c : cases) root.write(c.host, c.host);
    for (const Case& c : cases) {
        EXPECT_EQ(dosfs::from_host(root / c.host), c.dos) << c.host;
        EXPECT_EQ(read_dos(c.dos), c.host) << c.dos;   // and back to the same host file
    }
    EXPECT_EQ(find_names("*.*", FA_DIREC).size(), std::size(cases));
}

TEST_F(DosFs, AliasNumbersGrowPastNine) {
    for (int i = 1; i <= 12; ++i) root.write("verylongname_" + std::to_string(100 + i) + ".txt", "");
    std::vector<std::string> expect;
    for (int i = 1; i <= 9; ++i) expect.push_back("VERYLO~" + std::to_string(i) + ".TXT");
    for (const char* more : {"VERYL~10.TXT", "VERYL~11.TXT", "VERYL~12.TXT"}) expect.push_back(more);   // 'O' < '~'
    EXPECT_EQ(find_names("*.TXT", 0), expect);
    EXPECT_EQ(dosfs::from_host(root / "verylongname_110.txt"), "VERYL~10.TXT");
}

TEST_F(DosFs, AliasesDependOnTheFolderContentNotOnCreationOrder) {
    const std::vector<std::string> names = {"Zeta long name.mod", "alpha long name.mod", "ALPHA LONG NAME.MOD",
                                            "alpha long name 2.mod", "readme.txt", "README.TXT"};
    root.make_dir("one");
    root.make_dir("two");
    for (size_t i = 0; i < names.size(); ++i) {
        root.write("one/" + names[i], names[i]);
        root.write("two/" + names[names.size() - 1 - i], names[names.size() - 1 - i]);
    }
    std::vector<std::string> one = find_names("ONE\\*.*", 0), two = find_names("TWO\\*.*", 0);
    EXPECT_EQ(one, two);
    dosfs::init(root.path());   // read afresh
    EXPECT_EQ(find_names("ONE\\*.*", 0), one);
    for (const auto& name : names) EXPECT_EQ(read_dos(dosfs::from_host(root / ("one/" + name)).value_or("?")), name);
}

TEST_F(DosFs, LookupsIgnoreCase) {
    root.make_dir("Music");
    root.write("Music/Song.Mod", "song");
    root.write("Music/Long Name.mod", "long");
    for (const char* name : {"MUSIC\\SONG.MOD", "music\\song.mod", "MuSiC\\sOnG.mOd", "music\\longna~1.mod"})
        EXPECT_TRUE(read_dos(name)) << name;
    EXPECT_FALSE(read_dos("music\\Long Name.mod"));   // host long names are not DOS names
}

TEST_F(DosFs, DotFilesAreHidden) {
    root.write(".hidden", "h");
    root.make_dir(".config");
    root.write(".config/inside.mod", "i");
    root.write("shown.mod", "s");
    EXPECT_EQ(find_names("*.*", FA_DIREC | FA_HIDDEN | FA_SYSTEM), std::vector<std::string>{"SHOWN.MOD"});
    EXPECT_FALSE(read_dos(".hidden"));
    EXPECT_FALSE(read_dos(".config\\inside.mod"));
    EXPECT_EQ(dos_chdir(".config"), -1);
    EXPECT_EQ(dosfs::from_host(root / ".config/inside.mod"), std::nullopt);
}

// ---- find first / next ----

TEST_F(DosFs, FindListsDotsFirstThenNamesWithAttributes) {
    root.make_dir("sub/zdir");
    root.make_dir("sub/adir");
    root.write("sub/b.mod", std::string(1234, 'b'));
    root.write("sub/A.MOD", "");
    root.write("sub/locked.txt", "ro");
    root.chmod("sub/locked.txt", 0444);
    root.link(root / "sub/adir", "sub/linkdir");
    root.link(root / "sub/missing", "sub/dangling");
    const std::vector<Found> all = {
        {".", FA_DIREC, 0},        {"..", FA_DIREC, 0},       {"A.MOD", FA_ARCH, 0},
        {"ADIR", FA_DIREC, 0},     {"B.MOD", FA_ARCH, 1234},  {"LINKDIR", FA_DIREC, 0},
        {"LOCKED.TXT", FA_ARCH | FA_RDONLY, 2},               {"ZDIR", FA_DIREC, 0},
    };
    EXPECT_EQ(find_all("SUB\\*.*", FA_DIREC), all);
    EXPECT_EQ(find_all("SUB\\*.*", FA_DIREC | FA_RDONLY), all);
    std::vector<Found> files;
    for (const auto& f : all)
        if (!(f.attrib & FA_DIREC)) files.push_back(f);
    EXPECT_EQ(find_all("SUB\\*.*", 0), files);
    EXPECT_EQ(find_all("SUB\\*.*", FA_RDONLY), files);
    // The drive's root has no "." and "..".
    EXPECT_EQ(find_all("*.*", FA_DIREC), (std::vector<Found>{{"SUB", FA_DIREC, 0}}));
    EXPECT_EQ(find_all("C:\\*.*", 0), std::vector<Found>{});
    EXPECT_EQ(find_all("SUB\\*.*", FA_LABEL), std::vector<Found>{});   // no volume label on the host
}

// Each kind of entry lists as before its kind came from the directory read: a link as
// what it leads to, a fifo as a file, a link leading nowhere not at all.
TEST_F(DosFs, EveryKindOfEntryListsAsWhatItIs) {
    root.make_dir("kinds/a folder");
    root.write("kinds/a file.mod", "12345");
    root.write("kinds/PLAIN.MOD", "123");
    root.link(root / "kinds/a file.mod", "kinds/link to file.mod");
    root.link(root / "kinds/a folder", "kinds/link to folder");
    root.link(root / "kinds/nothing", "kinds/dangling.mod");
    root.link("PLAIN.MOD", "kinds/relative.mod");
    ASSERT_EQ(mkfifo((root / "kinds/a fifo.mod").c_str(), 0644), 0);
    const std::vector<Found> all = {
        {".", FA_DIREC, 0},           {"..", FA_DIREC, 0},          {"AFIFO~1.MOD", FA_ARCH, 0},
        {"AFILE~1.MOD", FA_ARCH, 5},  {"AFOLDE~1", FA_DIREC, 0},    {"LINKTO~1", FA_DIREC, 0},
        {"LINKTO~1.MOD", FA_ARCH, 5}, {"PLAIN.MOD", FA_ARCH, 3},    {"RELATIVE.MOD", FA_ARCH, 3},
    };
    EXPECT_EQ(find_all("KINDS\\*.*", FA_DIREC), all);
    EXPECT_EQ(find_names("KINDS\\LINKTO~1\\*.*", FA_DIREC), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(read_dos("KINDS\\LINKTO~1.MOD"), "12345");
    EXPECT_EQ(read_dos("KINDS\\RELATIVE.MOD"), "123");
    EXPECT_FALSE(read_dos("KINDS\\DANGLING.MOD"));
    // The folder changes: each alias still means the entry it was listed for, the link
    // itself for a link, and a link put in its place under the same name means nothing.
    root.write("kinds/another.mod", "");
    EXPECT_EQ(read_dos("KINDS\\LINKTO~1.MOD"), "12345");
    EXPECT_EQ(dosfs::to_host("KINDS\\LINKTO~1"), root / "kinds/link to folder");
    root.link(root / "kinds/PLAIN.MOD", "kinds/new link");   // made first: an inode of its own
    ASSERT_EQ(rename((root / "kinds/new link").c_str(), (root / "kinds/link to file.mod").c_str()), 0);
    EXPECT_FALSE(read_dos("KINDS\\LINKTO~1.MOD"));
    find_all("KINDS\\*.*", FA_DIREC);   // listed again: the alias means the new link
    EXPECT_EQ(read_dos("KINDS\\LINKTO~1.MOD"), "123");
}

// A folder listed keeps its path's meaning while the folders above it change, until one of
// them is listed again: then its names mean what that listing shows.
TEST_F(DosFs, AListedFolderKeepsItsPathUntilAFolderAboveIsListedAgain) {
    using V = std::vector<std::string>;
    root.make_dir("music/longfolder_b");
    root.write("music/longfolder_b/B.MOD", "b");
    ASSERT_EQ(find_names("MUSIC\\*.*", FA_DIREC), (V{".", "..", "LONGFO~1"}));
    ASSERT_EQ(find_names("MUSIC\\LONGFO~1\\*.MOD", 0), V{"B.MOD"});
    root.make_dir("music/longfolder_a");   // takes the alias as the folder is now
    root.write("music/longfolder_a/A.MOD", "a");
    ASSERT_EQ(dos_chdir("MUSIC"), 0);
    EXPECT_EQ(find_names("LONGFO~1\\*.MOD", 0), V{"B.MOD"});
    EXPECT_EQ(read_dos("C:\\MUSIC\\LONGFO~1\\B.MOD"), "b");
    EXPECT_EQ(find_names("C:\\MUSIC\\*.*", FA_DIREC), (V{".", "..", "LONGFO~1", "LONGFO~2"}));
    EXPECT_EQ(find_names("LONGFO~1\\*.MOD", 0), V{"A.MOD"});
    EXPECT_EQ(find_names("LONGFO~2\\*.MOD", 0), V{"B.MOD"});
    EXPECT_EQ(read_dos("LONGFO~1\\B.MOD"), std::nullopt);
}

// A big folder's entries are looked at ahead of find next, and still say what each one is.
TEST_F(DosFs, ABigFolderListsEachKindAsASmallOneDoes) {
    for (const char* folder : {"small", "big"}) {
        const std::string f = std::string(folder) + "/";
        root.make_dir(f + "a folder");
        root.write(f + "a file.mod", "12345");
        root.write(f + "locked.mod", "12");
        root.chmod(f + "locked.mod", 0444);
        root.link(root / (f + "a file.mod"), f + "link to file.mod");
        root.link(root / (f + "a folder"), f + "link to folder");
        root.link(root / (f + "nothing"), f + "dangling.mod");
        ASSERT_EQ(mkfifo((root / (f + "a fifo.mod")).c_str(), 0644), 0);
    }
    for (int n = 0; n < 6000; ++n) root.write("big/" + std::to_string(n) + ".txt", "");
    for (int mask : {0, int(FA_DIREC), FA_RDONLY | FA_DIREC}) {
        const std::vector<Found> small = find_all("SMALL\\*.*", mask);
        EXPECT_EQ(small.size(), mask & FA_DIREC ? 8u : 4u) << mask;
        std::vector<Found> big;
        for (const Found& f : find_all("BIG\\*.*", mask))
            if (f.name.find(".TXT") == std::string::npos) big.push_back(f);
        EXPECT_EQ(big, small) << mask;
        EXPECT_EQ(find_all("BIG\\*.MOD", mask), find_all("SMALL\\*.MOD", mask)) << mask;
    }
}

// The start folder is read ahead while the window opens; a file made after that reading
// began is listed all the same, and so is each entry as a later reading shows it.
TEST_F(DosFs, TheStartFolderReadAheadListsWhatIsThereWhenListed) {
    root.make_dir("start");
    for (int n = 0; n < 5000; ++n) root.write("start/" + std::to_string(n) + ".MOD", "");
    root.write("start/SMALL.MOD", "1");
    const std::string start = root / "start";
    dosfs::read_ahead(start);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the reading done, whatever the load
    root.write("start/LATE.MOD", "123");
    root.write("start/SMALL.MOD", "12");
    dosfs::init(start);
    const std::vector<Found> found = find_all("*.MOD", 0);
    EXPECT_EQ(found.size(), 5002u);
    EXPECT_NE(std::find(found.begin(), found.end(), Found{"LATE.MOD", FA_ARCH, 3}), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), Found{"SMALL.MOD", FA_ARCH, 2}), found.end());
}

// A big folder's listing, as the browser's (its folders, then each mask), looks at each
// entry once, long names or not: when its searches go on slowly, when the start folder
// read ahead is listed once the window is open, and when the folder changed a moment ago
// (read again at each search).
TEST_F(DosFs, ABigFoldersListingLooksAtEachEntryOnce) {
    constexpr int FILES = 5000;
    struct Case {
        const char* folder;
        bool read_ahead;
        int pause_every;   // entries between 10 ms pauses of the listing; 0: none
        bool settled;
    };
    const Case cases[] = {{"ATONCE", false, 0, true},
                          {"SLOWLY", false, 250, true},
                          {"AHEAD", true, 0, true},
                          {"CHANGED", false, 0, false}};
    for (const Case& c : cases) {
        const std::string folder = c.folder;
        root.make_dir(folder);
        std::vector<std::string> names;
        for (int n = 0; n < FILES; ++n) {
            char name[64];
            if (n % 4 == 3) std::snprintf(name, sizeof name, "a long song name %05d.mod", n);
            else std::snprintf(name, sizeof name, "S%07d.MOD", n);
            names.push_back(name);
            root.write(folder + "/" + name, "");
        }
        // Settled: changed an hour ago, so that one reading serves the whole listing.
        timespec times[2] = {{0, UTIME_NOW}, {std::time(nullptr) - 3600, 0}};
        if (c.settled) ASSERT_EQ(utimensat(AT_FDCWD, (root / folder).c_str(), times, 0), 0);
        lookups::of_name.clear();
        lookups::counting = true;
        if (c.read_ahead) {
            dosfs::read_ahead(root / folder);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the window opening
            dosfs::init(root / folder);
        }
        size_t listed = 0;
        for (const char* mask : {"*.*", "*.MOD", "*.NST", "*.BMP"}) {
            DosFindData f;
            const std::string pattern = (c.read_ahead ? std::string() : folder + "\\") + mask;
            for (int r = dos_findfirst(pattern.c_str(), &f, mask[2] == '*' ? FA_RDONLY | FA_DIREC : FA_RDONLY); r == 0;
                 r = dos_findnext(&f)) {
                ++listed;
                if (c.pause_every && listed % size_t(c.pause_every) == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        lookups::counting = false;
        EXPECT_EQ(listed, 2u * FILES + (c.read_ahead ? 0 : 2)) << c.folder;   // "." and ".." in a subdirectory
        int more = 0, none = 0;
        std::string first_more;
        for (const std::string& name : names) {
            int looked = lookups::of_name[name];
            if (looked > 1 && more++ == 0) first_more = name;
            none += looked == 0;
        }
        EXPECT_EQ(more, 0) << c.folder << ": " << more << " entries looked at more than once, the first " << first_more;
        EXPECT_EQ(none, 0) << c.folder << ": the count missed " << none << " entries";
        dosfs::init(root.path());
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QVEL_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QVEL_SANITIZED 1
#endif
#endif

// This process's address space limited to what it holds now and `extra` bytes more, and
// every thread asking for a stack bigger than that: no thread can start.
void leave_address_space(size_t extra) {
    std::ifstream status("/proc/self/status");
    size_t held_kb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) held_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 4 * extra);
    pthread_setattr_default_np(&attr);
    pthread_attr_destroy(&attr);
    const rlim_t limit = held_kb * 1024 + extra;
    const struct rlimit r = {limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) std::abort();
}

// A big folder read while no thread can start lists in one thread, read ahead or not;
// one whose table cannot be had in the memory left is refused with one line. Neither
// ends the run. Each case runs in a process of its own: one forked from this process
// would inherit the malloc arenas that earlier tests' threads left, whose reserved space
// grows without new address space, and list the huge folder from them.
TEST_F(DosFs, WithoutThreadsAFolderListsInOneWithoutMemoryItIsRefused) {
#ifdef QVEL_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocators keep address space of their own";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    root.make_dir("big");
    for (int n = 0; n < 5000; ++n) root.write("big/song number " + std::to_string(n) + ".mod", "");
    root.make_dir("huge");
    const std::string pad(200, 'x');
    for (int n = 0; n < 40000; ++n) root.write("huge/" + pad + std::to_string(n) + ".mod", "");
    struct Case {
        const char* folder;
        bool read_ahead;
        const char* said;   // standard error, as a regular expression
    };
    const Case cases[] = {
        {"big", false, "^listed 5000\n$"},
        {"big", true, "^listed 5000\n$"},
        {"huge", false, "^[^\n]*/huge: not enough memory to read this folder; not listed\nlisted 0\n$"},
        {"huge", true, "^[^\n]*/huge: not enough memory to read this folder; not listed\nlisted 0\n$"},
    };
    for (const Case& c : cases) {
        const std::string folder = root / c.folder;
        EXPECT_EXIT(
            {
                leave_address_space(6u << 20);
                if (c.read_ahead) dosfs::read_ahead(folder);
                dosfs::init(folder);
                std::fprintf(stderr, "listed %zu\n", find_names("*.MOD", 0).size());
                std::fflush(stderr);
                std::error_code ignored;
                std::filesystem::remove_all(root.path(), ignored);   // the case's own folders
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), c.said)
            << c.folder << (c.read_ahead ? ", read ahead" : "");
    }
}

// Folder tables are kept by what they hold, not by how many there are: folders of long
// names visited one after another stay within the bound, the newest kept whole, and a
// search that is not finished lists on from the table it began with.
TEST_F(DosFs, KeptFolderTablesStayWithinTheirBound) {
    constexpr size_t BOUND = 16u << 20;
    constexpr int FOLDERS = 5, FILES = 15000;
    const std::string pad(200, 'x');
    for (int f = 0; f < FOLDERS; ++f) {
        root.make_dir("f" + std::to_string(f));
        for (int n = 0; n < FILES; ++n) root.write("f" + std::to_string(f) + "/" + pad + std::to_string(n) + ".mod", "");
    }
    DosFindData unfinished;
    ASSERT_EQ(dos_findfirst("F0\\*.MOD", &unfinished, 0), 0);
    const std::string first = unfinished.name;
    size_t most = 0;
    std::vector<std::vector<std::string>> listed;
    for (int f = 0; f < FOLDERS; ++f) {
        listed.push_back(find_names("F" + std::to_string(f) + "\\*.MOD", 0));
        ASSERT_EQ(listed.back().size(), size_t(FILES));
        most = std::max(most, dosfs::folder_table_bytes());
    }
    EXPECT_LE(most, BOUND);
    EXPECT_GT(most, BOUND / 2);   // the bound, not a count of tables, is what limits them
    for (int f = 0; f < FOLDERS; ++f) EXPECT_EQ(find_names("F" + std::to_string(f) + "\\*.MOD", 0), listed[size_t(f)]);
    EXPECT_LE(dosfs::folder_table_bytes(), BOUND);
    std::vector<std::string> rest = {first};
    for (int r = dos_findnext(&unfinished); r == 0; r = dos_findnext(&unfinished)) rest.push_back(unfinished.name);
    EXPECT_EQ(rest, listed[0]);
}

// The browser leaves a search unfinished in each folder it lists (it stops at 300
// entries): those searches keep no table past the bound, and each goes on where it was,
// from the folder as it is when it goes on.
TEST_F(DosFs, SearchesLeftUnfinishedKeepNoTablePastTheBound) {
    constexpr size_t BOUND = 16u << 20;
    constexpr int FOLDERS = 5, FILES = 15000, TAKEN = 10;
    const std::string pad(200, 'x');
    std::vector<std::vector<std::string>> whole;
    for (int f = 0; f < FOLDERS; ++f) {
        root.make_dir("f" + std::to_string(f));
        for (int n = 0; n < FILES; ++n) root.write("f" + std::to_string(f) + "/" + pad + std::to_string(n) + ".mod", "");
    }
    for (int f = 0; f < FOLDERS; ++f) whole.push_back(find_names("F" + std::to_string(f) + "\\*.MOD", 0));
    std::vector<DosFindData> unfinished(FOLDERS);
    std::vector<std::vector<std::string>> listed(FOLDERS);
    size_t most = 0;
    for (int f = 0; f < FOLDERS; ++f) {
        DosFindData& data = unfinished[size_t(f)];
        int r = dos_findfirst(("F" + std::to_string(f) + "\\*.MOD").c_str(), &data, 0);
        for (int n = 0; r == 0 && n < TAKEN; ++n) {
            listed[size_t(f)].push_back(data.name);
            if (n + 1 < TAKEN) r = dos_findnext(&data);
        }
        ASSERT_EQ(listed[size_t(f)].size(), size_t(TAKEN));
        most = std::max(most, dosfs::folder_table_bytes());
    }
    EXPECT_LE(most, BOUND);
    // The first folder, long let go of, changes: a name before where its search was is not
    // listed, one after it is.
    root.write("f0/AAAA.MOD", "");
    root.write("f0/ZZZZ.MOD", "");
    for (int f = FOLDERS; f-- > 0;) {
        std::vector<std::string>& names = listed[size_t(f)];
        for (int r = dos_findnext(&unfinished[size_t(f)]); r == 0; r = dos_findnext(&unfinished[size_t(f)]))
            names.push_back(unfinished[size_t(f)].name);
        std::vector<std::string> expected = whole[size_t(f)];
        if (f == 0) expected.push_back("ZZZZ.MOD");
        EXPECT_EQ(names, expected) << f;
        EXPECT_LE(dosfs::folder_table_bytes(), BOUND);
    }
}

TEST_F(DosFs, WildcardsMatchTheNameAndExtensionFields) {
    const char* names[] = {"SONG.MOD", "SONG1.MOD", "SONG12.MOD", "SONG", "TUNE.NST", "A.MOD", "README.TXT", "SONG.M"};
    for (const char* n : names) root.write(n, "");
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;
        V expect;
    };
    const Case cases[] = {
        {"*.*", {"A.MOD", "README.TXT", "SONG", "SONG.M", "SONG.MOD", "SONG1.MOD", "SONG12.MOD", "TUNE.NST"}},
        {"*.MOD", {"A.MOD", "SONG.MOD", "SONG1.MOD", "SONG12.MOD"}},
        {"*.mod", {"A.MOD", "SONG.MOD", "SONG1.MOD", "SONG12.MOD"}},
        {"SONG?.MOD", {"SONG.MOD", "SONG1.MOD"}},
        {"SONG??.*", {"SONG", "SONG.M", "SONG.MOD", "SONG1.MOD", "SONG12.MOD"}},
        {"S*.M*", {"SONG.M", "SONG.MOD", "SONG1.MOD", "SONG12.MOD"}},
        {"*", {"SONG"}},
        {"*.", {"SONG"}},
        {"?.MOD", {"A.MOD"}},
        {"*.M", {"SONG.M"}},
        {"*.M?", {"SONG.M"}},
        {"*.?", {"SONG", "SONG.M"}},
        {"*S*.*", {"A.MOD", "README.TXT", "SONG", "SONG.M", "SONG.MOD", "SONG1.MOD", "SONG12.MOD", "TUNE.NST"}},
        {"readme.txt", {"README.TXT"}},
        {"NOPE.*", {}},
        {"", {}},
        {"C:\\", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_names(c.pattern, 0), c.expect) << c.pattern;
}

TEST_F(DosFs, FindPatternsCarryPathsAndDrives) {
    root.make_dir("music/deeper");
    root.write("music/one.mod", "");
    root.write("tune.nst", "");
    root.write("top.mod", "");
    ASSERT_EQ(dos_chdir("MUSIC"), 0);
    using V = std::vector<std::string>;
    struct Case {
        const char* pattern;
        int attrib;
        V expect;
    };
    const Case cases[] = {
        {"..\\*.NST", 0, {"TUNE.NST"}},
        {"C:\\MUSIC\\*.MOD", 0, {"ONE.MOD"}},
        {"\\*.MOD", 0, {"TOP.MOD"}},
        {"C:*.MOD", 0, {"ONE.MOD"}},
        {"*.*", FA_DIREC, {".", "..", "DEEPER", "ONE.MOD"}},
        {"c:/music/*.*", 0, {"ONE.MOD"}},
        {"DEEPER\\*.*", FA_DIREC, {".", ".."}},
        {"..", FA_DIREC, {".."}},
        {"NOPE\\*.*", FA_DIREC, {}},
        {"*\\*.*", FA_DIREC, {}},
        {"E:*.*", FA_DIREC, {}},
        {"C:\\MUSIC", FA_DIREC, {"MUSIC"}},
        {"C:\\MUSIC", 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_names(c.pattern, c.attrib), c.expect) << c.pattern;
    V d_root = find_names("D:\\*.*", FA_DIREC);
    EXPECT_NE(std::find(d_root.begin(), d_root.end(), "TMP"), d_root.end());
    EXPECT_EQ(std::find(d_root.begin(), d_root.end(), ".."), d_root.end());
    EXPECT_EQ(find_names("D:*.NST", 0), V{"TUNE.NST"});   // D: stands in the start folder
}

TEST_F(DosFs, SearchesLiveInABoundedTableAndBadHandlesFail) {
    root.write("a", "");
    root.write("b", "");
    root.write("c", "");
    std::vector<DosFindData> searches(20);
    for (auto& s : searches) ASSERT_EQ(dos_findfirst("*", &s, 0), 0);
    // The oldest searches gave up their slots; the newer ones go on undisturbed.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(dos_findnext(&searches[i]), -1) << i;
    for (size_t i = 4; i < searches.size(); ++i) {
        ASSERT_EQ(dos_findnext(&searches[i]), 0) << i;
        EXPECT_STREQ(searches[i].name, "B");
    }
    for (size_t i = 4; i < searches.size(); ++i) {
        ASSERT_EQ(dos_findnext(&searches[i]), 0) << i;
        EXPECT_STREQ(searches[i].name, "C");
        EXPECT_EQ(dos_findnext(&searches[i]), -1);
        EXPECT_EQ(dos_findnext(&searches[i]), -1);   // stays finished
    }
    DosFindData garbage;
    for (uint32_t handle : {0u, 1u, 0xFFFFFFFFu, 0x12345678u, searches[19].search}) {
        garbage.search = handle;
        EXPECT_EQ(dos_findnext(&garbage), -1) << handle;
    }
    EXPECT_EQ(dos_findnext(nullptr), -1);
    EXPECT_EQ(dos_findfirst(nullptr, &garbage, 0), -1);
    EXPECT_EQ(dos_findfirst("*", nullptr, 0), -1);
}

TEST_F(DosFs, TwoSearchesInterleave) {
    root.make_dir("x");
    root.make_dir("y");
    for (const char* n : {"x/1", "x/2", "x/3", "y/7", "y/8", "y/9"}) root.write(n, "");
    DosFindData x, y;
    std::string seen;
    ASSERT_EQ(dos_findfirst("X\\*", &x, 0), 0);
    ASSERT_EQ(dos_findfirst("Y\\*", &y, 0), 0);
    seen += std::string(x.name) + y.name;
    while (dos_findnext(&x) == 0 && dos_findnext(&y) == 0) seen += std::string(x.name) + y.name;
    EXPECT_EQ(seen, "172839");
}

// ---- reading files ----

TEST_F(DosFs, TextModeDropsCarriageReturnsAndEndsAtCtrlZ) {
    const std::string bytes = "one\r\ntwo\r\nlone\rcr\n\x1A" "after";
    root.write("t.txt", bytes);
    struct Case {
        const char* mode;
        std::string expect;
    };
    const Case cases[] = {{"r", "one\ntwo\nlonecr\n"}, {"rt", "one\ntwo\nlonecr\n"}, {"rb", bytes}};
    for (const Case& c : cases) EXPECT_EQ(read_dos("T.TXT", c.mode), c.expect) << c.mode;

    DosFile* f = dos_fopen("t.txt", "r");
    ASSERT_NE(f, nullptr);
    char buffer[64] = {};
    EXPECT_EQ(dos_fread(buffer, 1, sizeof buffer, f), 15u);
    EXPECT_EQ(std::string(buffer, 15), "one\ntwo\nlonecr\n");
    EXPECT_EQ(dos_fgetc(f), -1);
    EXPECT_EQ(dos_fread(buffer, 1, 1, f), 0u);   // Ctrl-Z ended it for good
    dos_fclose(f);

    f = dos_fopen("t.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fread(buffer, 4, 100, f), bytes.size() / 4);   // whole items only
    dos_fclose(f);
}

TEST_F(DosFs, FgetsSplitsLikeTheCLibrary) {
    root.write("l.txt", "abcdef\r\nxy\n\nz");
    root.write("z.txt", "ab\x1A" "cd\n");
    using V = std::vector<std::string>;
    struct Case {
        const char* file;
        int size;
        V lines;
    };
    const Case cases[] = {
        {"L.TXT", 100, {"abcdef\n", "xy\n", "\n", "z"}},
        {"L.TXT", 4, {"abc", "def", "\n", "xy\n", "\n", "z"}},
        {"L.TXT", 2, {"a", "b", "c", "d", "e", "f", "\n", "x", "y", "\n", "\n", "z"}},
        {"Z.TXT", 100, {"ab"}},
    };
    for (const Case& c : cases) {
        DosFile* f = dos_fopen(c.file, "r");
        ASSERT_NE(f, nullptr);
        V lines;
        char buffer[100];
        std::memset(buffer, 'X', sizeof buffer);
        while (char* line = dos_fgets(buffer, c.size, f)) {
            ASSERT_EQ(line, buffer);
            ASSERT_LT(std::strlen(buffer), size_t(c.size));
            lines.push_back(buffer);
        }
        EXPECT_EQ(lines, c.lines) << c.file << " " << c.size;
        EXPECT_EQ(dos_fgets(buffer, c.size, f), nullptr);
        dos_fclose(f);
    }
}

TEST_F(DosFs, OpenResolvesDosPathsAndOnlyReads) {
    root.make_dir("music/mods");
    root.write("top.txt", "top");
    root.write("music/song.mod", "song");
    root.write("music/mods/deep.mod", "deep");
    ASSERT_EQ(dos_chdir("MUSIC"), 0);
    struct Case {
        const char* name;
        const char* mode;
        std::optional<std::string> expect;
    };
    const Case cases[] = {
        {"SONG.MOD", "rb", "song"},
        {"mods\\deep.mod", "rb", "deep"},
        {"\\TOP.TXT", "rb", "top"},
        {"c:song.mod", "rb", "song"},
        {"C:\\MUSIC\\MODS\\DEEP.MOD", "r", "deep"},
        {"..\\TOP.TXT", "rt", "top"},
        {".\\SONG.MOD", "rb", "song"},
        {"C:/MUSIC/SONG.MOD", "rb", "song"},
        {"D:TOP.TXT", "rb", "top"},   // D: starts in the start folder
        {"NOPE.MOD", "rb", std::nullopt},
        {"MODS", "rb", std::nullopt},
        {"..", "rb", std::nullopt},
        {"", "rb", std::nullopt},
        {"E:\\TOP.TXT", "rb", std::nullopt},
        {"SONG.MOD\\X", "rb", std::nullopt},
        {"SONG.MOD", "w", std::nullopt},
        {"SONG.MOD", "wb", std::nullopt},
        {"SONG.MOD", "a", std::nullopt},
        {"SONG.MOD", "r+", std::nullopt},
        {"SONG.MOD", "rb+", std::nullopt},
        {"SONG.MOD", "x", std::nullopt},
        {"SONG.MOD", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(read_dos(c.name, c.mode), c.expect) << c.name << " " << c.mode;
    EXPECT_EQ(host_folder::read_host(root / "music/song.mod"), "song");   // no write mode touched it
    EXPECT_EQ(dos_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(dos_fopen("SONG.MOD", nullptr), nullptr);
    EXPECT_EQ(dos_fgetc(nullptr), -1);
    EXPECT_EQ(dos_fclose(nullptr), -1);
}

// ---- DOS and host paths ----

TEST_F(DosFs, ToHostResolvesExistingAndNewLeaves) {
    root.make_dir("music");
    root.make_dir("saved");
    root.write("music/song.mod", "");
    struct Case {
        const char* dos;
        bool new_leaf;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"MUSIC\\SONG.MOD", false, root / "music/song.mod"},
        {"c:\\music\\song.mod", true, root / "music/song.mod"},
        {"C:\\SAVED", false, root / "saved"},
        {"C:\\", false, root.path()},
        {".", false, root.path()},
        {"C:\\SAVED\\NEW.MOD", true, root / "saved/NEW.MOD"},
        {"C:\\SAVED\\NEW.MOD", false, std::nullopt},
        {"C:\\NOPE\\NEW.MOD", true, std::nullopt},
        {"C:\\SAVED\\bad name.mod", true, std::nullopt},
        {"C:\\SAVED\\TOOLONGNAME.MOD", true, std::nullopt},
        {"", false, std::nullopt},
        {"E:\\X", true, std::nullopt},
        {"D:\\TMP", false, "/tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(dosfs::to_host(c.dos, c.new_leaf), c.host) << c.dos;
}

class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& dir) {
        if (!getcwd(old_, sizeof old_)) old_[0] = 0;
        if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    }
    ~WorkingDirectory() {
        if (old_[0] && chdir(old_) != 0) ADD_FAILURE() << "chdir back";
    }

private:
    char old_[PATH_MAX];
};

TEST_F(DosFs, FromHostGivesRelativeNamesInsideAndDrivePathsOutside) {
    Folder other;
    root.make_dir("music");
    root.write("music/song.mod", "");
    root.write("music/Long Name.mod", "");
    root.make_dir(".secret");
    root.write(".secret/x.mod", "");
    other.write("inner.mod", "");
    other.write("Outer Name.mod", "");
    root.link(other.path(), "link");
    WorkingDirectory in_root(root.path());
    std::string other_dos = "D:\\" + dos_of_tmp(other);
    struct Case {
        std::string host;
        std::optional<std::string> dos;
    };
    const std::vector<Case> cases = {
        {"music/song.mod", "MUSIC\\SONG.MOD"},
        {root / "music/song.mod", "MUSIC\\SONG.MOD"},
        {"./music/../music//song.mod", "MUSIC\\SONG.MOD"},
        {"music/Long Name.mod", "MUSIC\\LONGNA~1.MOD"},
        {"music", "MUSIC"},
        {".", "."},
        {root.path(), "."},
        {"link/inner.mod", "LINK\\INNER.MOD"},   // through the link, as the host names it
        {other / "inner.mod", other_dos + "\\INNER.MOD"},
        {other / "Outer Name.mod", other_dos + "\\OUTERN~1.MOD"},
        {"link/../" + root.base_name() + "/music/song.mod", "MUSIC\\SONG.MOD"},   // ".." from the link's target
        {"link/../" + other.base_name() + "/inner.mod", other_dos + "\\INNER.MOD"},
        {"nope.mod", std::nullopt},
        {".secret/x.mod", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(dosfs::from_host(c.host), c.dos) << c.host;

    // A mounted drive is deeper than D: and wins.
    ASSERT_TRUE(dosfs::mount('E', other.path()));
    EXPECT_EQ(dosfs::from_host(other / "inner.mod"), "E:\\INNER.MOD");
    EXPECT_EQ(dosfs::from_host(other.path()), "E:\\");
    EXPECT_EQ(dosfs::from_host("link/inner.mod"), "LINK\\INNER.MOD");   // inside the start folder first
    // Relative to where the current drive stands now.
    ASSERT_EQ(dos_chdir("MUSIC"), 0);
    EXPECT_EQ(dosfs::from_host("music/song.mod"), "SONG.MOD");
    EXPECT_EQ(dosfs::from_host(root / "top.txt"), std::nullopt);
    root.write("top.txt", "");
    EXPECT_EQ(dosfs::from_host(root / "top.txt"), "C:\\TOP.TXT");
    EXPECT_EQ(dosfs::from_host("link/inner.mod"), "E:\\INNER.MOD");   // the drive whose root holds it
}

TEST_F(DosFs, MountListTakesGoodEntriesAndReportsBadOnes) {
    root.make_dir("a");
    root.make_dir("b");
    root.write("a/in-a.txt", "A");
    root.write("b/in-b.txt", "B");
    root.write("file", "");
    EXPECT_FALSE(dosfs::mount('e', root / "file"));
    EXPECT_FALSE(dosfs::mount('1', root / "a"));
    EXPECT_FALSE(dosfs::mount('e', root / "nope"));
    testing::internal::CaptureStderr();
    dosfs::mount_list("e=" + (root / "a") + ";f=/nonexistent/qvel;bad; G=" + (root / "b") + " ;;h=;" + "i=" + (root / "file"));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_dos("E:\\IN-A.TXT"), "A");
    EXPECT_EQ(read_dos("G:IN-B.TXT"), "B");
    for (int drive : {6, 8, 9}) EXPECT_EQ(curdir(drive), "<error>") << drive;
    for (const char* bad : {"f=/nonexistent/qvel", "\"bad\"", "\"h=\"", "i="}) EXPECT_NE(errors.find(bad), std::string::npos) << bad;
    EXPECT_EQ(errors.find("e="), std::string::npos);
}

}  // namespace
