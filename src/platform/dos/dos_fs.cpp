// DOS drives, directories and find first/next on the host's file system. The names
// themselves are dos_names.cpp's, the reading of files dos_files.cpp's.
//
// INT 21h functions served, under the names of the C library the program called them by:
//   0Eh  select disk             dos_setdisk    an unmounted drive leaves the current one
//   19h  get current disk        dos_getdisk    0 = A
//   3Bh  change directory        dos_chdir      a drive in the path changes that drive's directory
//   47h  get current directory   dos_getcurdir  64 bytes: no drive, no leading backslash, "" at root
//   4Eh  find first              dos_findfirst  wildcards in the last component, attribute mask
//   4Fh  find next               dos_findnext   the search handle lives in the find data
//
// Drives: C: is the start folder, D: the host's "/" with its current directory at the start
// folder (at its root when that path would not fit DOS's 63 characters), more by mount().
// A program folder (set_program_folder) backs the start folder for opening files only.
// A change of directory that would pass 63 characters fails, as DOS refused it; ".." at a
// root fails too. Paths take "\\" or "/" between components.
//
// Find first/next: "." and ".." first in a subdirectory, then the entries by DOS name.
// Attributes: FA_DIREC for a folder, FA_ARCH for a file, plus FA_RDONLY when the user
// could not write it (or nobody could: root sees a mode 444 file as read-only too). Sizes
// stop at 4 GB - 1. A search for the volume label alone finds nothing. The sizes and
// attributes are looked at on the host: in a folder of 4,096 entries or more by several
// threads, while the folder is read for the listings of the next 200 ms, ahead of find
// next after that.
// The folder a find first opens is the one the window's title names (machine/events.h).
//
// Names through DOS eyes (dos_names.cpp): valid 8.3 names upper-cased, others as aliases
// NAME~1.EXT given out in the host's byte order, so the same folder always shows the same
// aliases. Names that begin with "." are hidden entirely, and so are links that lead nowhere; other links show
// as what they lead to. Lookups take DOS names only, in any case; a component longer than
// 8.3 is not cut down as DOS did but simply not found. A folder's table of names is kept while its mtime
// stays the same; a folder changed in the last two seconds is read afresh each time,
// since a coarse mtime could not show a second change within it. The tables kept are
// bounded by their size, the folder used least lately forgotten first, and so are the
// tables of unfinished searches (a program may leave one in every folder it lists): a
// search whose table was let go goes on after the DOS name it came to, in the folder as
// it is then, as DOS went on from its place in the folder.
//
// An entry means the file that was listed. Each find first keeps the table it listed
// from, with every name's inode as readdir gives it, among the searches of the folder's
// last listing, and a name in that folder resolves against the table of the search that
// showed it: a file created or removed since cannot move an alias onto another file.
// Each find first keeps the path to its folder too, the host folder of every step, so a
// path through it means those folders while they are there. When the file or folder
// listed under the name is gone or another took its place (a folder or a link in a
// file's place counts, a file saved anew under a plain name does not), or a name the
// listing lacked now names a file it showed under another name, the path names nothing,
// and one line on standard error says why. A listing forgotten at the bound serves again
// while its folder is unchanged; after a change its aliases are refused.
// Out of threads the listing looks at the entries itself; out of memory for a folder's
// table the folder is not listed, and one line says so.
#include "platform/dos/dos_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_names.h"
#include "platform/machine/machine_state.h"
#include "platform/machine/events.h"
#include "platform/machine/host_text.h"

namespace {

constexpr int DRIVE_COUNT = 26;
constexpr int DRIVE_C = 2;
constexpr int DRIVE_D = 3;
constexpr size_t MAX_CURDIR_CHARS = 63;   // 47h fills 64 bytes, the NUL included
constexpr int MAX_SEARCHES = 16;          // searches are never closed: the oldest makes room
constexpr uint32_t SEARCH_SLOT_BITS = 4;
static_assert((1 << SEARCH_SLOT_BITS) == MAX_SEARCHES);
constexpr size_t MAX_LISTED_BYTES = 16u << 20;   // folder tables kept, by their estimated size
constexpr int64_t UNSETTLED_NS = 2'000'000'000;

using dosnames::FcbName;
using dosnames::fcb_form;
using dosnames::fcb_match;
using dosnames::is_valid_83;
using dosnames::upper;

// Compact, since a folder may hold 100,000 of them: the host name lives in the table's
// one block of names.
struct Entry {
    std::string_view host;
    ino_t ino = 0;          // readdir's: which file it was, the link itself for a link
    FcbName fcb{};          // the DOS name as searches compare it
    char dos_chars[12]{};   // 8.3 at most
    uint8_t dos_size = 0;
    bool is_dir = false;
    bool is_link = false;
    std::string_view dos() const { return {dos_chars, dos_size}; }
};

struct DirTable {
    std::string names;                     // the host names, one after another
    std::vector<Entry> entries;            // in host byte order
    std::vector<uint32_t> in_dos_order;    // the order find first/next gives
    size_t bytes() const {
        return sizeof(DirTable) + names.capacity() + entries.capacity() * sizeof(Entry) +
               in_dos_order.capacity() * sizeof(uint32_t);
    }
    const Entry* by_host(std::string_view host) const {
        auto it = std::lower_bound(entries.begin(), entries.end(), host,
                                   [](const Entry& e, std::string_view h) { return e.host < h; });
        return it != entries.end() && it->host == host ? &*it : nullptr;
    }
    const Entry* by_dos(std::string_view dos) const {
        auto it = std::lower_bound(in_dos_order.begin(), in_dos_order.end(), dos,
                                   [&](uint32_t i, std::string_view d) { return entries[i].dos() < d; });
        return it != in_dos_order.end() && entries[*it].dos() == dos ? &entries[*it] : nullptr;
    }
};
using TablePtr = std::shared_ptr<const DirTable>;
using FolderKey = std::pair<dev_t, ino_t>;

// What find next says of an entry, looked at on the host.
struct Seen {
    bool exists = false;
    uint8_t attrib = 0;
    uint32_t size = 0;
};

// What was seen of each entry of a big folder while it was read, in its table's order.
struct Looks {
    int64_t at_ns = 0;   // CLOCK_MONOTONIC, when the folder had been read and every entry looked at
    std::vector<Seen> seen;
    size_t bytes() const { return sizeof(Looks) + seen.capacity() * sizeof(Seen); }
};
using LooksPtr = std::shared_ptr<const Looks>;

// One search of a listing: the table it listed from and what it asked for, so that a
// name means what the search that showed it listed under it.
struct Pass {
    TablePtr table;
    FcbName pattern{};
    uint8_t mask = 0;
    timespec mtime{};   // the folder's, when the table was read
    bool settled = false;
};
constexpr size_t MAX_PASSES = 64;   // a listing searches once for its folders and once per mask

// A folder's table as it is now, and the searches of its last listing (one screen of the
// browser: a search asking again for what one of them asked begins the next).
struct CachedDir {
    timespec mtime{};
    bool settled = false;
    uint64_t last_use = 0;
    TablePtr table;
    std::vector<Pass> passes;
    bool passes_cut = false;   // searches of the listing were let go to stay within the bound
    LooksPtr looks;            // the table's entries as seen while the folder was read
    bool looks_listing = false;   // they serve the listing under way, begun while they were fresh
    bool holds(const TablePtr& t) const {
        return t == table || std::any_of(passes.begin(), passes.end(), [&](const Pass& p) { return p.table == t; });
    }
    bool listed_only_from(const TablePtr& t) const {
        return std::all_of(passes.begin(), passes.end(), [&](const Pass& p) { return p.table == t; });
    }
    // What the listing's tables hold beside the folder's table as it is now.
    size_t listing_bytes() const {
        size_t total = 0;
        for (size_t i = 0; i < passes.size(); ++i) {
            const TablePtr& t = passes[i].table;
            bool counted = t == table || std::any_of(passes.begin(), passes.begin() + ptrdiff_t(i),
                                                     [&](const Pass& p) { return p.table == t; });
            if (!counted) total += t->bytes();
        }
        return total;
    }
    size_t bytes() const {
        return (table ? table->bytes() : 0) + (looks ? looks->bytes() : 0) + passes.capacity() * sizeof(Pass) +
               listing_bytes();
    }
};

// What is left of a folder's listing once its tables were forgotten at the bound: enough
// to tell whether reading the folder again gives the listing back.
struct Forgotten {
    timespec mtime{};
    bool sure = false;   // every search of the listing read the folder as it is at `mtime`
};
constexpr size_t MAX_FORGOTTEN = 4096;

// A folder as a listing reached it: the host folder each DOS name on its path led to, so
// that the path keeps that meaning while the folders above change or are forgotten.
struct ListedFolder {
    int drive = 0;
    std::vector<std::string> dos, host;
    std::vector<std::pair<dev_t, ino_t>> ids;
};
constexpr size_t MAX_LISTED_FOLDERS = 32;

struct Drive {
    bool mounted = false;
    std::string root;                    // canonical host folder
    std::vector<std::string> cwd_host;   // current directory below the root
    std::vector<std::string> cwd_dos;
};

// An open folder, so that each entry found costs one lookup in it rather than a walk of
// the whole path.
class FolderFd {
public:
    FolderFd() = default;
    explicit FolderFd(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    FolderFd(FolderFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FolderFd& operator=(FolderFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) close(fd_);
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~FolderFd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_ = -1;
};

// Who asks, for the read-only bit: the mode bits read the way the kernel would grant a write.
struct Asker {
    uid_t uid = geteuid();
    std::vector<gid_t> groups;
    bool read_only_fs = false;
};

struct Search {
    uint32_t handle = 0;                 // 0: free
    uint64_t started = 0;
    TablePtr table;
    FolderFd folder;
    Asker asker;
    bool dots = false;                   // "." and ".." come first in a subdirectory
    FcbName pattern{};
    uint8_t mask = 0;
    size_t position = 0;
    std::string host_dir;
    std::string went_on_from;            // the DOS name it came to when it let go of its table
    LooksPtr looks;                      // the table's entries as seen while it was read
    int64_t looks_used = 0;              // when find next last took one of them, CLOCK_MONOTONIC ns
    std::vector<Seen> ahead;             // a big folder's entries from ahead_from on, looked at at once
    size_t ahead_from = 0;
    int64_t ahead_at = 0;                // when last taken from, CLOCK_MONOTONIC ns
};

}  // namespace

namespace dosfs {

struct State {
    std::array<Drive, DRIVE_COUNT> drives;
    std::array<Drive, DRIVE_COUNT> at_start;   // as init and mount left them, for a reset
    std::string program_folder;             // backs the start folder for opening files
    int current = DRIVE_C;
    std::map<FolderKey, CachedDir> cache;
    std::map<FolderKey, Forgotten> forgotten;
    std::deque<ListedFolder> listed_folders;
    size_t cache_bytes = 0;
    uint64_t use_count = 0;
    std::string last_refusal;               // said once, not at every lookup of one command
    bool refusals_held = false;             // kept for the caller's own line, not said
    std::optional<Refusal> held_refusal;
    std::array<Search, MAX_SEARCHES> searches;
    uint32_t search_serial = 1;
    uint64_t search_count = 0;
};

void StateDeleter::operator()(State* state) const { delete state; }
std::unique_ptr<State, StateDeleter> power_on_state() { return std::unique_ptr<State, StateDeleter>(new State); }

}  // namespace dosfs

namespace {

using dosfs::State;

State& state() { return *pc::machine().dos; }

// Up to 8 bytes of `text`, the first the most significant, zeros after its end.
uint64_t big_endian_head(const char* text, size_t size) {
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) head = (head << 8) | (k < size ? uint8_t(text[k]) : 0);
    return head;
}

// A file nobody may write is read-only even to root, as a DOS attribute is for everyone.
bool writable(const struct stat& st, const Asker& asker) {
    if (asker.read_only_fs || (st.st_mode & 0222) == 0) return false;
    if (asker.uid == 0) return true;
    if (st.st_uid == asker.uid) return st.st_mode & S_IWUSR;
    if (std::find(asker.groups.begin(), asker.groups.end(), st.st_gid) != asker.groups.end()) return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

Asker asker_for(int folder_fd) {
    Asker asker;
    asker.groups.push_back(getegid());
    int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<size_t>(count));
        count = getgroups(count, more.data());
        if (count > 0) asker.groups.insert(asker.groups.end(), more.begin(), more.begin() + count);
    }
    struct statvfs fs;
    asker.read_only_fs = fstatvfs(folder_fd, &fs) == 0 && (fs.f_flag & ST_RDONLY);
    return asker;
}

Seen look_at(int folder_fd, const Asker& asker, const char* name) {
    struct stat st;
    if (fstatat(folder_fd, name, &st, 0) != 0) return {};   // gone since the folder was read
    if (S_ISDIR(st.st_mode)) return {true, FA_DIREC, 0};
    uint8_t attrib = FA_ARCH;
    if (!writable(st, asker)) attrib |= FA_RDONLY;
    return {true, attrib, uint32_t(std::min<uint64_t>(uint64_t(std::max<off_t>(st.st_size, 0)), UINT32_MAX))};
}

Seen see(const Search& search, const Entry& e) { return look_at(search.folder.get(), search.asker, e.host.data()); }

int64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// A big folder's entries cost a stat each, and find next gives each one's size and
// attributes: they are looked at by several threads while the kernel is still reading
// the folder's names for the main one: a stretch of names at a time, in pieces.
constexpr size_t AHEAD_FROM_ENTRIES = 4096;
constexpr size_t LOOK_STRETCH = 2048;
constexpr size_t LOOK_PIECE = 512;
constexpr unsigned MAX_LOOKERS = 8;
constexpr unsigned READING_LOOKERS = 4;   // more slowed the kernel's reading of the names

class Lookers {
public:
    explicit Lookers(const std::string& host_dir) : folder_(host_dir) {}
    Lookers(const Lookers&) = delete;
    Lookers& operator=(const Lookers&) = delete;
    ~Lookers() { stop(); }
    bool started() const { return !threads_.empty(); }
    // Names of the folder, one after another with their NULs, read as entries first on.
    // Without threads to spare nothing is looked at here: find next looks at each entry.
    void look(std::string names, size_t first) {
        if (folder_.get() < 0 || no_threads_) return;
        if (!started()) {
            asker_ = asker_for(folder_.get());
            unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, READING_LOOKERS);
            threads_.reserve(count);
            try {
                for (unsigned t = 0; t < count; ++t) threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (!started()) {
                    no_threads_ = true;
                    return;
                }
            }
        }
        std::lock_guard<std::mutex> lock(mutex_);
        stretches_.push_back({std::move(names), first, {}});
        wake_.notify_one();
    }
    // What was seen of each entry, in the order read (`count` of them); null when nothing
    // was looked at.
    std::shared_ptr<Looks> finish(size_t count) {
        if (!started()) return nullptr;
        stop();
        if (failed_) return nullptr;
        auto looks = std::make_shared<Looks>();
        looks->at_ns = monotonic_ns();
        looks->seen.resize(count);
        for (const Stretch& stretch : stretches_)
            std::copy(stretch.seen.begin(), stretch.seen.end(), looks->seen.begin() + ptrdiff_t(stretch.first));
        return looks;
    }

private:
    struct Stretch {
        std::string names;
        size_t first;
        std::vector<Seen> seen;
    };
    void work() {
        for (;;) {
            Stretch* stretch = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return next_ < stretches_.size() || done_; });
                if (next_ == stretches_.size()) return;
                stretch = &stretches_[next_++];   // a deque's elements stay where they are
            }
            try {
                for (size_t at = 0; at < stretch->names.size(); at += std::strlen(stretch->names.data() + at) + 1)
                    stretch->seen.push_back(look_at(folder_.get(), asker_, stretch->names.data() + at));
            } catch (const std::bad_alloc&) {
                std::lock_guard<std::mutex> lock(mutex_);
                failed_ = true;   // what the others saw is of no use without this stretch
                return;
            }
        }
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }
    FolderFd folder_;
    Asker asker_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Stretch> stretches_;
    size_t next_ = 0;
    bool done_ = false;
    bool failed_ = false;
    bool no_threads_ = false;
};

// A name read from a folder, while its table is made.
struct Found {
    uint64_t key;   // 8 bytes of the name, most significant first, from where the sort is
    size_t at;
    size_t size;
    size_t index;   // in the order read
    ino_t ino;
    bool is_dir;
    bool is_link;
};

// Byte order, 8 bytes at a time as numbers: a run of names that share their first bytes
// (a folder of "a long song name 00001.mod" and so on) sorts on the next 8, not by
// comparing the shared bytes again at every step.
void sort_by_name(std::vector<Found>::iterator first, std::vector<Found>::iterator last, const std::string& names,
                  size_t from) {
    for (auto f = first; f != last; ++f) {
        size_t size = f->size > from ? f->size - from : 0;
        f->key = big_endian_head(names.data() + f->at + std::min<size_t>(from, f->size), size);
    }
    std::sort(first, last, [](const Found& a, const Found& b) { return a.key < b.key; });
    for (auto run = first; run != last;) {
        auto end = run + 1;
        while (end != last && end->key == run->key) ++end;
        // Names that end inside these bytes are equal in them only if they are one name.
        if (end - run > 1 && std::any_of(run, end, [&](const Found& f) { return f.size > from + 8; }))
            sort_by_name(run, end, names, from + 8);
        run = end;
    }
}

// Only links and entries of an unknown kind cost a stat here: the kind of everything else
// comes with the name, and readdir's inode says which file it was. `make_room` is told
// the size the table will have once the names are read, before it is made. With `look`
// false a big folder's entries are not looked at while it is read.
TablePtr build_table(const std::string& host_dir, std::shared_ptr<Looks>* looks_out,
                     const std::function<void(size_t)>& make_room, bool look = true) {
    DIR* dir = opendir(host_dir.c_str());
    if (!dir) return nullptr;
    auto table = std::make_shared<DirTable>();
    std::vector<Found> found;
    Lookers lookers(host_dir);
    size_t stretch_from = 0;   // the first entry not yet given to the lookers
    // In pieces, so that what piled up before the lookers started is shared among them.
    auto look_on = [&] {
        while (stretch_from < found.size()) {
            size_t end = std::min(found.size(), stretch_from + LOOK_PIECE);
            size_t from = found[stretch_from].at, to = found[end - 1].at + found[end - 1].size + 1;
            lookers.look(table->names.substr(from, to - from), stretch_from);
            stretch_from = end;
        }
    };
    int fd = dirfd(dir);
    while (const dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;   // ".", ".." and the hidden dot-files
        bool is_dir = d->d_type == DT_DIR;
        bool is_link = d->d_type == DT_LNK;
        if (d->d_type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;   // gone already
            is_link = S_ISLNK(st.st_mode);
            is_dir = S_ISDIR(st.st_mode);
        }
        if (is_link) {
            struct stat st;
            if (fstatat(fd, d->d_name, &st, 0) != 0) continue;   // leads nowhere, or gone already
            is_dir = S_ISDIR(st.st_mode);
        }
        size_t size = std::strlen(d->d_name);
        found.push_back({0, table->names.size(), size, found.size(), d->d_ino, is_dir, is_link});
        table->names.append(d->d_name, size + 1);   // with its NUL, for the calls that take it
        if (look && found.size() >= AHEAD_FROM_ENTRIES && found.size() - stretch_from >= LOOK_STRETCH) look_on();
    }
    closedir(dir);
    if (lookers.started() && stretch_from < found.size()) look_on();
    make_room(sizeof(DirTable) + table->names.capacity() + found.size() * (sizeof(Entry) + sizeof(uint32_t)) +
              (lookers.started() ? sizeof(Looks) + found.size() * sizeof(Seen) : 0));
    table->names.shrink_to_fit();

    const std::string& names = table->names;
    auto name_of = [&](const Found& f) { return std::string_view(names).substr(f.at, f.size); };
    sort_by_name(found.begin(), found.end(), names, 0);

    std::vector<std::string_view> hosts;
    hosts.reserve(found.size());
    for (const auto& f : found) hosts.emplace_back(name_of(f));
    std::vector<dosnames::ShortName> dos = dosnames::short_names_of(hosts);
    size_t kept = size_t(std::count_if(dos.begin(), dos.end(), [](const dosnames::ShortName& d) { return d.size != 0; }));
    // The order find first/next gives, made beside the entries in a big folder. A DOS
    // name is at most 12 bytes: as two numbers, blank-padded with zeros, it sorts as its
    // text does.
    auto order_by_dos_name = [&] {
        struct DosKey {
            uint64_t head;
            uint32_t tail;
            uint32_t index;
        };
        std::vector<DosKey> keys;
        keys.reserve(kept);
        for (const dosnames::ShortName& d : dos)
            if (d.size != 0)
                keys.push_back({big_endian_head(d.chars.data(), 8), uint32_t(big_endian_head(d.chars.data() + 8, 4) >> 32),
                                uint32_t(keys.size())});
        std::sort(keys.begin(), keys.end(), [](const DosKey& a, const DosKey& b) {
            return a.head != b.head ? a.head < b.head : a.tail < b.tail;
        });
        table->in_dos_order.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) table->in_dos_order[i] = keys[i].index;
    };
    // Beside the entries when a thread can be had, else after them; joined however this ends.
    std::exception_ptr ordering_failed;
    struct Joined {
        std::thread thread;
        ~Joined() {
            if (thread.joinable()) thread.join();
        }
    } ordering;
    if (kept >= AHEAD_FROM_ENTRIES) {
        try {
            ordering.thread = std::thread([&] {
                try {
                    order_by_dos_name();
                } catch (...) {
                    ordering_failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
        }
    }
    if (!ordering.thread.joinable()) order_by_dos_name();

    auto& entries = table->entries;
    entries.reserve(kept);
    for (size_t i = 0; i < found.size(); ++i) {
        if (dos[i].size == 0) continue;
        Entry e;
        e.host = name_of(found[i]);
        e.ino = found[i].ino;
        e.fcb = fcb_form(dos[i].view());
        std::memcpy(e.dos_chars, dos[i].chars.data(), dos[i].size);
        e.dos_size = dos[i].size;
        e.is_dir = found[i].is_dir;
        e.is_link = found[i].is_link;
        entries.push_back(e);
    }
    if (std::shared_ptr<Looks> looks = lookers.finish(found.size())) {
        std::vector<Seen> in_order(entries.size());
        for (size_t i = 0, k = 0; i < found.size(); ++i)
            if (dos[i].size != 0) in_order[k++] = looks->seen[found[i].index];
        looks->seen = std::move(in_order);
        *looks_out = std::move(looks);
    }
    if (ordering.thread.joinable()) ordering.thread.join();
    if (ordering_failed) std::rethrow_exception(ordering_failed);
    return table;
}

int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// A search lets go of its table so that forgetting the folder frees it: it goes on later
// from the folder as it is then, after the DOS name it came to, as DOS went on from its
// place in the folder.
void let_go(Search& search) {
    if (!search.table) return;
    size_t dot_count = search.dots ? 2 : 0;
    search.went_on_from.clear();
    if (search.position > dot_count) {
        const DirTable& table = *search.table;
        search.went_on_from = table.entries[table.in_dos_order[search.position - dot_count - 1]].dos();
    }
    search.table.reset();
    search.looks.reset();
    search.ahead = {};
}

// What a listing leaves behind when its tables go: whether the folder read again would
// list the same (it is unchanged since every search of the listing read it).
void remember_forgotten(const FolderKey& key, const std::vector<Pass>& passes, bool cut) {
    if (passes.empty()) return;
    State& s = state();
    Forgotten gone;
    gone.mtime = passes.front().mtime;
    gone.sure = !cut && std::all_of(passes.begin(), passes.end(), [&](const Pass& p) {
        return p.settled && p.mtime.tv_sec == gone.mtime.tv_sec && p.mtime.tv_nsec == gone.mtime.tv_nsec;
    });
    if (s.forgotten.size() >= MAX_FORGOTTEN && !s.forgotten.count(key)) s.forgotten.erase(s.forgotten.begin());
    s.forgotten[key] = gone;
}

void forget(std::map<FolderKey, CachedDir>::iterator folder) {
    State& s = state();
    for (Search& search : s.searches)
        if (search.table && folder->second.holds(search.table)) let_go(search);
    remember_forgotten(folder->first, folder->second.passes, folder->second.passes_cut);
    s.cache_bytes -= folder->second.bytes();
    s.cache.erase(folder);
}

// What was freed goes back to the system: a big table leaves holes that the next, of
// another size, may not fit.
void give_back_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The folders used least lately are forgotten while the tables kept, and `coming` bytes
// of a table being made, pass their bound; never `keep`. Searches that listed from a
// table forgotten let go of it, and so do those that list from a table no folder keeps
// any more (the folder changed since) when the tables pass their bound.
void trim_cache(const FolderKey& keep, size_t coming = 0) {
    State& s = state();
    bool forgot = false;
    while (s.cache_bytes + coming > MAX_LISTED_BYTES) {
        auto oldest = s.cache.end();
        for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
            if (it->first == keep) continue;
            if (oldest == s.cache.end() || it->second.last_use < oldest->second.last_use) oldest = it;
        }
        if (oldest == s.cache.end()) break;
        forget(oldest);
        forgot = true;
    }
    size_t held_alone = 0;
    auto kept = [&](const TablePtr& table) {
        return std::any_of(s.cache.begin(), s.cache.end(), [&](const auto& folder) { return folder.second.holds(table); });
    };
    for (const Search& search : s.searches)
        if (search.table && !kept(search.table)) held_alone += search.table->bytes();
    if (held_alone > 0 && s.cache_bytes + coming + held_alone > MAX_LISTED_BYTES) {
        for (Search& search : s.searches)
            if (search.table && !kept(search.table)) let_go(search);
        forgot = true;
    }
    if (forgot) give_back_memory();
}

// A look at an entry serves find next for a while: a big folder's listing that follows
// its reading at once takes its sizes and attributes from the looks taken while it was
// read, as its names come from that reading, however long its searches take (each entry
// is looked at once a listing); a listing after that looks again. A search that stops
// for longer than that between two entries looks again from there.
constexpr int64_t LOOKS_FRESH_NS = 200'000'000;
// The start folder's looks serve its first listing when the window took that long to open.
constexpr int64_t START_LOOKS_NS = 2'000'000'000;

bool fresh(const LooksPtr& looks) { return looks && monotonic_ns() - looks->at_ns <= LOOKS_FRESH_NS; }

void drop_stale_looks(CachedDir& folder) {
    if (!folder.looks || folder.looks_listing || fresh(folder.looks)) return;
    State& s = state();
    s.cache_bytes -= folder.bytes();
    folder.looks.reset();
    s.cache_bytes += folder.bytes();
}

// The start folder, read while the window opens (dosfs::read_ahead): outside the
// machine's state, which is made after.
struct ReadAhead {
    struct stat before {};   // the folder when the reading began
    TablePtr table;
    std::shared_ptr<Looks> looks;
};
std::string read_ahead_dir;
std::future<ReadAhead> read_ahead_result;

// The reading ahead of `host_dir`, when it is that folder's and the folder has not
// changed since it began.
TablePtr read_ahead_table(const std::string& host_dir, const struct stat& st, std::shared_ptr<Looks>& looks) {
    if (host_dir != read_ahead_dir || !read_ahead_result.valid()) return nullptr;
    read_ahead_dir.clear();
    ReadAhead done;
    try {
        done = read_ahead_result.get();
    } catch (const std::exception&) {   // out of memory there: read here, or said here
        return nullptr;
    }
    if (!done.table || done.before.st_dev != st.st_dev || done.before.st_ino != st.st_ino ||
        ns_of(done.before.st_mtim) != ns_of(st.st_mtim))
        return nullptr;
    looks = std::move(done.looks);
    if (looks) {
        int64_t now = monotonic_ns();
        if (now - looks->at_ns <= START_LOOKS_NS) looks->at_ns = now;
        else looks.reset();
    }
    return done.table;
}

void refuse(const std::string& dos_name, const char* why, const std::string& host_path = {});
bool same_listing(const DirTable& a, const DirTable& b);

// The names of one host folder through DOS eyes, or null when it is no readable folder,
// or one too big for the memory left (said once).
TablePtr dir_table(const std::string& host_dir, FolderKey* folder_key = nullptr) {
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    State& s = state();
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (folder_key) *folder_key = key;
    auto it = s.cache.find(key);
    if (it != s.cache.end() && it->second.settled && ns_of(it->second.mtime) == ns_of(st.st_mtim)) {
        it->second.last_use = ++s.use_count;
        drop_stale_looks(it->second);
        return it->second.table;
    }
    // A folder that changed lately is read again at each search; while its looks serve the
    // listing under way, they serve the table read again too when it is the same.
    TablePtr serving_table;
    LooksPtr serving_looks;
    if (it != s.cache.end() && it->second.looks_listing && it->second.looks &&
        ns_of(it->second.mtime) == ns_of(st.st_mtim)) {
        serving_table = it->second.table;
        serving_looks = it->second.looks;
    }
    std::shared_ptr<Looks> looks;
    TablePtr table = read_ahead_table(host_dir, st, looks);
    if (!table) {
        try {
            table = build_table(
                host_dir, &looks, [&](size_t coming) { trim_cache(key, coming); }, !serving_looks);
        } catch (const std::bad_alloc&) {
            give_back_memory();
            refuse(host_dir, "not enough memory to read this folder; not listed");
            return nullptr;
        }
    }
    if (!table) return nullptr;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    bool settled = ns_of(now) - ns_of(st.st_mtim) > UNSETTLED_NS;
    CachedDir& cached = s.cache[key];
    s.cache_bytes -= cached.bytes();
    cached.mtime = st.st_mtim;
    cached.settled = settled;
    cached.last_use = ++s.use_count;
    cached.table = table;
    cached.looks_listing = cached.looks_listing || looks;
    if (looks) cached.looks = std::move(looks);
    else if (serving_looks && same_listing(*serving_table, *table)) cached.looks = std::move(serving_looks);
    else cached.looks.reset();
    s.cache_bytes += cached.bytes();
    trim_cache(key);
    if (table->entries.size() >= AHEAD_FROM_ENTRIES) give_back_memory();   // what making it took
    return table;
}

// ---- paths ----

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string join_host(const std::string& root, const std::vector<std::string>& parts, size_t count) {
    std::string path = root;
    for (size_t i = 0; i < count; ++i) {
        if (path.empty() || path.back() != '/') path += '/';
        path += parts[i];
    }
    return path;
}

std::string join_host(const std::string& root, const std::vector<std::string>& parts) {
    return join_host(root, parts, parts.size());
}

std::string join_dos(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '\\';
        out += p;
    }
    return out;
}

std::vector<std::string> split(std::string_view path, bool dos) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (dos ? is_separator(path[i]) : path[i] == '/')) {
            if (i > start) parts.emplace_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::optional<std::string> real_path(const std::string& path) {
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool drive_mounted(int drive) { return drive >= 0 && drive < DRIVE_COUNT && state().drives[size_t(drive)].mounted; }

struct Resolved {
    int drive = 0;
    std::vector<std::string> host;   // below the drive's root
    std::vector<std::string> dos;
    bool exists = true;
    bool is_dir = false;
};

std::string host_file(const std::string& dir, std::string_view name) {
    return (dir.empty() || dir.back() != '/' ? dir + "/" : dir) + std::string(name);
}

// `host_path`: the file the name stood for, when there is one to name.
void refuse(const std::string& dos_name, const char* why, const std::string& host_path) {
    State& s = state();
    if (s.refusals_held) {
        if (!s.held_refusal) s.held_refusal = dosfs::Refusal{host_path, why};
        return;
    }
    std::string line = pc::settings().program + ": " + dos_name + ": " + why;
    if (line == s.last_refusal) return;
    s.last_refusal = line;
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Memory ran out while a folder was listed or a name looked up: said once, and the
// listing or the name is refused, as for a folder that cannot be read.
void out_of_memory(const std::string& what, const char* why) {
    give_back_memory();
    refuse(what, why);
}

bool is_alias(const Entry& e) { return upper(e.host) != e.dos(); }

bool same_listing(const DirTable& a, const DirTable& b) {
    return a.names == b.names && std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end(),
                                            [](const Entry& x, const Entry& y) {
                                                return x.host == y.host && x.ino == y.ino && x.is_dir == y.is_dir &&
                                                       x.is_link == y.is_link && x.dos() == y.dos();
                                            });
}

// The search of the folder's listing that showed `dos_name`: the latest one whose pattern
// and attributes let it show an entry of that name, else the latest that read one; null
// when none did.
const Pass* pass_showing(const CachedDir& folder, const std::string& dos_name, const Entry** shown) {
    FcbName fcb = fcb_form(dos_name);
    const Pass* read = nullptr;
    for (auto pass = folder.passes.rbegin(); pass != folder.passes.rend(); ++pass) {
        const Entry* e = pass->table->by_dos(dos_name);
        if (!e) continue;
        if (!read) {
            read = &*pass;
            *shown = e;
        }
        if (!fcb_match(pass->pattern, fcb) || (e->is_dir && !(pass->mask & FA_DIREC))) continue;
        *shown = e;
        return &*pass;
    }
    return read;
}

// The entry that `dos_name` means in the host folder `host_dir`: the one that the
// folder's last listing showed under it while that very file is still there, else as the
// folder is now; null when there is none or the listing's meaning cannot be kept. `hold`
// keeps the entry alive.
const Entry* lookup(const std::string& host_dir, const std::string& dos_name, TablePtr& hold, bool& refused) {
    refused = false;
    FolderKey key;
    TablePtr now = dir_table(host_dir, &key);
    if (!now) return nullptr;
    hold = now;
    const Entry* current = now->by_dos(dos_name);
    State& s = state();
    auto folder = s.cache.find(key);
    if (folder == s.cache.end()) return current;
    const CachedDir& dir = folder->second;
    auto refusing = [&](const char* why, const std::string& host_path = {}) -> const Entry* {
        refuse(dos_name, why, host_path);
        refused = true;
        return nullptr;
    };
    if (dir.passes.empty()) {
        // The listing was forgotten at the bound: read again, the folder gives it back only
        // when it has not changed since; an alias is not looked up afresh.
        auto gone = s.forgotten.find(key);
        if (gone == s.forgotten.end()) return current;
        if (gone->second.sure && dir.settled && ns_of(gone->second.mtime) == ns_of(dir.mtime)) return current;
        if (current && is_alias(*current))
            return refusing("its listing was let go for memory, and the folder may have changed since; not used");
        return current;
    }
    if (dir.listed_only_from(now)) return current;
    const Entry* shown = nullptr;
    const Pass* pass = pass_showing(dir, dos_name, &shown);
    if (!pass) {
        if (current && std::any_of(dir.passes.begin(), dir.passes.end(),
                                   [&](const Pass& p) { return p.table->by_host(current->host) != nullptr; }))
            return refusing("the name now means another file than the one listed under it; not used",
                            host_file(host_dir, current->host));
        if (current && dir.passes_cut && is_alias(*current))
            return refusing("its listing was let go for memory, and the folder may have changed since; not used");
        return current;
    }
    const Entry& then = *shown;
    // The folder as it is now was read the same way as the listing: the same inode under
    // the same name is the same file.
    const Entry* there = now->by_host(then.host);
    if (!there) return refusing(then.is_dir ? "the folder listed under this name is gone; not used"
                                            : "the file listed under this name is gone; not used",
                                host_file(host_dir, then.host));
    // An inode freed and taken at once by what replaced it is the same number, not the same kind.
    if (there->ino == then.ino && there->is_dir == then.is_dir && there->is_link == then.is_link) {
        hold = pass->table;
        return &then;
    }
    // A name that is the host's own (no alias) cannot move onto another file: a file saved
    // anew under it (an editor writes a new file and renames it over the old) is that name's
    // file. A folder or a link in its place is not, nor another folder in a folder's place.
    // An alias is only as good as the listing that made it.
    if (!is_alias(then) && current == there && !then.is_dir && !there->is_dir && !there->is_link) return current;
    if (then.is_dir) return refusing("another folder has taken the place of the one listed under this name; not used");
    const std::string listed = host_file(host_dir, then.host);
    if (there->is_dir) return refusing("a folder has taken the place of the file listed under this name; not used", listed);
    if (there->is_link) return refusing("a link has taken the place of the file listed under this name; not used", listed);
    return refusing("another file has taken the place of the one listed under this name; not used", listed);
}

// The folder that a listing reached under the DOS name `name` below where `r` has come to,
// when one did: the last listed folder on whose path it lies.
const ListedFolder* listed_folder(const Resolved& r, const std::string& name) {
    size_t depth = r.dos.size();
    const auto& folders = state().listed_folders;
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
        if (f->drive != r.drive || f->dos.size() <= depth || f->dos[depth] != name) continue;
        if (std::equal(r.dos.begin(), r.dos.end(), f->dos.begin()) && std::equal(r.host.begin(), r.host.end(), f->host.begin()))
            return &*f;
    }
    return nullptr;
}

// A folder listed keeps the path that led there; a listing of a folder on that path
// gives the names below it their meaning anew.
void note_listed(const Resolved& dir) {
    State& s = state();
    ListedFolder listed{dir.drive, dir.dos, dir.host, {}};
    std::string path = s.drives[size_t(dir.drive)].root;
    for (const std::string& part : dir.host) {
        if (path.back() != '/') path += '/';
        path += part;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return;
        listed.ids.emplace_back(st.st_dev, st.st_ino);
    }
    auto& folders = s.listed_folders;
    folders.erase(std::remove_if(folders.begin(), folders.end(),
                                 [&](const ListedFolder& f) {
                                     return f.drive == listed.drive && f.dos.size() >= listed.dos.size() &&
                                            std::equal(listed.dos.begin(), listed.dos.end(), f.dos.begin());
                                 }),
                  folders.end());
    if (listed.dos.empty()) return;   // a drive's root: no name leads there
    folders.push_back(std::move(listed));
    if (folders.size() > MAX_LISTED_FOLDERS) folders.pop_front();
}

// A DOS path taken apart against the current drive and directory: "name", "dir\\name",
// "\\abs", "c:name", "c:\\x", "." and "..". DOS had no parent above a root.
std::optional<Resolved> resolve(std::string_view path, bool allow_new_leaf) {
    State& s = state();
    Resolved r;
    r.drive = s.current;
    if (path.size() >= 2 && path[1] == ':') {
        char letter = upper(path[0]);
        if (letter < 'A' || letter > 'Z') return std::nullopt;
        r.drive = letter - 'A';
        path.remove_prefix(2);
    }
    if (!drive_mounted(r.drive)) return std::nullopt;
    const Drive& drive = s.drives[size_t(r.drive)];
    if (path.empty() || !is_separator(path[0])) {
        r.host = drive.cwd_host;
        r.dos = drive.cwd_dos;
    }
    std::vector<std::string> parts = split(path, true);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        bool last = i + 1 == parts.size();
        if (part == ".") continue;
        if (part == "..") {
            if (r.host.empty()) return std::nullopt;
            r.host.pop_back();
            r.dos.pop_back();
            continue;
        }
        std::string name = upper(part);
        if (const ListedFolder* listed = listed_folder(r, name)) {
            // As the listing reached it, while that very folder is there.
            size_t depth = r.host.size();
            struct stat st;
            if (stat(join_host(drive.root, listed->host, depth + 1).c_str(), &st) != 0) {
                refuse(name, "the folder listed under this name is gone; not used");
                return std::nullopt;
            }
            if (std::make_pair(st.st_dev, st.st_ino) != listed->ids[depth]) {
                refuse(name, "another folder has taken the place of the one listed under this name; not used");
                return std::nullopt;
            }
            r.host.push_back(listed->host[depth]);
            r.dos.push_back(name);
            continue;
        }
        TablePtr table;
        std::string folder = join_host(drive.root, r.host);
        bool refused = false;
        const Entry* found = lookup(folder, name, table, refused);
        if (!table || refused) return std::nullopt;
        if (found) {
            const Entry& e = *found;
            if (!last && !e.is_dir) return std::nullopt;
            r.host.emplace_back(e.host);
            r.dos.emplace_back(e.dos());
        } else if (last && allow_new_leaf && is_valid_83(part)) {
            r.host.push_back(part);
            r.dos.push_back(upper(part));
            r.exists = false;
        } else {
            return std::nullopt;
        }
    }
    if (r.exists) {
        struct stat st;
        if (stat(join_host(drive.root, r.host).c_str(), &st) != 0) return std::nullopt;
        r.is_dir = S_ISDIR(st.st_mode);
    }
    return r;
}

std::string host_of(const Resolved& r) { return join_host(state().drives[size_t(r.drive)].root, r.host); }

// The DOS names of `parts`, walked down from the host folder `dir`; nothing when one of
// them has no DOS name (a hidden dot-file).
std::optional<std::vector<std::string>> dos_names(std::string dir, const std::vector<std::string>& parts, size_t from) {
    std::vector<std::string> names;
    for (size_t i = from; i < parts.size(); ++i) {
        TablePtr table = dir_table(dir);
        if (!table) return std::nullopt;
        const Entry* found = table->by_host(parts[i]);
        if (!found) return std::nullopt;
        names.emplace_back(found->dos());
        if (dir.back() != '/') dir += '/';
        dir += parts[i];
    }
    return names;
}

// ---- find first / next ----

void fill_found(DosFindData* found, std::string_view name, uint8_t attrib, uint32_t size, uint32_t handle) {
    size_t n = std::min(name.size(), sizeof found->name - 1);
    std::memcpy(found->name, name.data(), n);
    found->name[n] = 0;
    found->attrib = attrib;
    found->size = size;
    found->search = handle;
}

// Hidden, system and directory entries only when the mask asks for them, as DOS filters.
bool attributes_pass(uint8_t attrib, uint8_t mask) {
    return (attrib & (FA_HIDDEN | FA_SYSTEM | FA_DIREC) & ~mask) == 0;
}

// Later listings of a big folder: the next stretch of the entries the pattern matches is
// looked at by several threads at once. What they saw serves while find next goes on
// without a pause.
constexpr size_t AHEAD_STRETCH = 8192;
constexpr int64_t AHEAD_FRESH_NS = 50'000'000;

const Seen* seen_ahead(Search& search, size_t index) {
    const auto& order = search.table->in_dos_order;
    if (order.size() < AHEAD_FROM_ENTRIES) return nullptr;
    int64_t now = monotonic_ns();
    if (index >= search.ahead_from && index - search.ahead_from < search.ahead.size() &&
        now - search.ahead_at <= AHEAD_FRESH_NS) {
        search.ahead_at = now;   // fresh while find next goes on without a pause
        return &search.ahead[index - search.ahead_from];
    }
    size_t end = std::min(order.size(), index + AHEAD_STRETCH);
    search.ahead.assign(end - index, Seen{});
    search.ahead_from = index;
    search.ahead_at = now;
    unsigned lookers = std::clamp(std::thread::hardware_concurrency(), 1u, MAX_LOOKERS);
    const Search& looking = search;
    auto look = [&](size_t first, size_t step) {
        for (size_t k = first; k < end; k += step) {
            const Entry& e = looking.table->entries[order[k]];
            if (fcb_match(looking.pattern, e.fcb)) search.ahead[k - index] = see(looking, e);
        }
    };
    // Each thread that cannot be had leaves its share to this one.
    std::vector<std::thread> threads;
    threads.reserve(lookers);
    unsigned started = 1;
    try {
        for (; started < lookers; ++started) threads.emplace_back(look, index + started, lookers);
    } catch (const std::system_error&) {
    }
    for (unsigned t = started; t < lookers; ++t) look(index + t, lookers);
    look(index, lookers);
    for (auto& t : threads) t.join();
    return &search.ahead[0];
}

// What was seen of entry `index` while its folder was read, while that is fresh.
const Seen* looked(Search& search, size_t index) {
    if (!search.looks) return nullptr;
    int64_t now = monotonic_ns();
    if (now - search.looks_used > LOOKS_FRESH_NS) {
        search.looks.reset();
        return nullptr;
    }
    search.looks_used = now;
    return &search.looks->seen[index];
}

int search_next(Search& search, DosFindData* found) {
    size_t dot_count = search.dots ? 2 : 0;
    if (!search.table) {
        TablePtr table = dir_table(search.host_dir);
        if (!table) {
            search = Search{};
            return -1;
        }
        if (search.position > dot_count) {
            const auto& order = table->in_dos_order;
            auto next = std::upper_bound(order.begin(), order.end(), std::string_view(search.went_on_from),
                                         [&](std::string_view d, uint32_t i) { return d < table->entries[i].dos(); });
            search.position = dot_count + size_t(next - order.begin());
        }
        search.table = std::move(table);
    }
    const auto& order = search.table->in_dos_order;
    while (search.position < dot_count + order.size()) {
        size_t position = search.position++;
        if (position < dot_count) {
            std::string_view name = position == 0 ? "." : "..";
            if (!fcb_match(search.pattern, fcb_form(name)) || !attributes_pass(FA_DIREC, search.mask)) continue;
            fill_found(found, name, FA_DIREC, 0, search.handle);
            return 0;
        }
        const Entry& e = search.table->entries[order[position - dot_count]];
        if (!fcb_match(search.pattern, e.fcb)) continue;
        const Seen* ahead = looked(search, order[position - dot_count]);
        if (!ahead) ahead = seen_ahead(search, position - dot_count);
        Seen seen = ahead ? *ahead : see(search, e);
        if (!seen.exists || !attributes_pass(seen.attrib, search.mask)) continue;
        fill_found(found, e.dos(), seen.attrib, seen.size, search.handle);
        return 0;
    }
    search = Search{};   // finished: the slot is free again and its handle dead
    return -1;
}

}  // namespace

// ---- drives ----

namespace dosfs {

void read_ahead(const std::string& start_dir) {
    auto real = real_path(start_dir);
    if (!real || read_ahead_result.valid()) return;
    read_ahead_dir = *real;
    // Without a thread to spare the first listing reads the folder itself.
    try {
        read_ahead_result = std::async(std::launch::async, [dir = *real] {
            ReadAhead done;
            if (stat(dir.c_str(), &done.before) == 0 && S_ISDIR(done.before.st_mode))
                done.table = build_table(dir, &done.looks, [](size_t) {});
            return done;
        });
    } catch (const std::exception&) {
        read_ahead_dir.clear();
    }
}

void init(const std::string& start_dir) {
    State& s = state();
    s = State{};
    Drive& c = s.drives[DRIVE_C];
    c.mounted = true;
    c.root = real_path(start_dir).value_or(start_dir);
    Drive& d = s.drives[DRIVE_D];
    d.mounted = true;
    d.root = "/";
    std::vector<std::string> parts = split(c.root, false);
    if (auto names = dos_names("/", parts, 0); names && join_dos(*names).size() <= MAX_CURDIR_CHARS) {
        d.cwd_host = parts;
        d.cwd_dos = *names;
    }
    s.at_start = s.drives;
}

void reset() {
    State& s = state();
    std::array<Drive, DRIVE_COUNT> drives = s.at_start;
    std::string program_folder = std::move(s.program_folder);
    s = State{};
    s.drives = s.at_start = std::move(drives);
    s.program_folder = std::move(program_folder);
}

bool set_program_folder(const std::string& host_dir) {
    struct stat st;
    if (host_dir.empty() || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto real = real_path(host_dir);
    if (!real) return false;
    state().program_folder = *real;
    return true;
}

std::optional<std::string> program_file(const std::string& dos_path) {
    State& s = state();
    if (s.program_folder.empty()) return std::nullopt;
    size_t cut = dos_path.find_last_of("\\/");
    std::string dir_part = ".", name = dos_path;
    if (cut != std::string::npos) {
        dir_part = dos_path.substr(0, cut + 1);
        name = dos_path.substr(cut + 1);
    } else if (dos_path.size() >= 2 && dos_path[1] == ':') {
        dir_part = dos_path.substr(0, 2);
        name = dos_path.substr(2);
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    auto dir = resolve(dir_part, false);
    const std::string& start = s.at_start[DRIVE_C].root;
    if (!dir || !dir->is_dir || host_of(*dir) != start) return std::nullopt;
    name = upper(name);
    // The start folder answers for a name it has or listed, even when that answer is no.
    FolderKey key;
    if (TablePtr here = dir_table(start, &key)) {
        if (here->by_dos(name)) return std::nullopt;
        auto folder = s.cache.find(key);
        if (folder != s.cache.end() &&
            std::any_of(folder->second.passes.begin(), folder->second.passes.end(),
                        [&](const Pass& p) { return p.table->by_dos(name); }))
            return std::nullopt;
    }
    TablePtr own = dir_table(s.program_folder);
    if (!own) return std::nullopt;
    const Entry* found = own->by_dos(name);
    if (!found || found->is_dir) return std::nullopt;
    return join_host(s.program_folder, {std::string(found->host)});
}

bool mount(char letter, const std::string& host_dir) {
    char drive_letter = upper(letter);
    if (drive_letter < 'A' || drive_letter > 'Z') return false;
    struct stat st;
    if (host_dir.empty() || stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    auto root = real_path(host_dir);
    if (!root) return false;
    Drive& drive = state().drives[size_t(drive_letter - 'A')];
    drive = Drive{};
    drive.mounted = true;
    drive.root = *root;
    state().at_start[size_t(drive_letter - 'A')] = drive;
    return true;
}

void mount_list(const std::string& spec) {
    size_t start = 0;
    std::array<bool, DRIVE_COUNT> given{};
    while (start <= spec.size()) {
        size_t end = spec.find(';', start);
        if (end == std::string::npos) end = spec.size();
        std::string entry = spec.substr(start, end - start);
        start = end + 1;
        size_t first = entry.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        bool shaped = entry.size() >= 3 && entry[1] == '=' &&
                      ((entry[0] >= 'a' && entry[0] <= 'z') || (entry[0] >= 'A' && entry[0] <= 'Z'));
        int drive = shaped ? upper(entry[0]) - 'A' : -1;
        const char* why = nullptr;
        if (!shaped) why = "not letter=folder";
        else if (drive == DRIVE_C || drive == DRIVE_D) why = "C: is the start folder and D: the host's /";
        else if (given[size_t(drive)]) why = "that drive letter was given before";
        else if (!mount(entry[0], entry.substr(2))) why = "no such folder";
        if (why) std::fprintf(stderr, "QVEL_DRIVES: \"%s\" skipped: %s\n", entry.c_str(), why);
        if (drive >= 0 && !why) given[size_t(drive)] = true;
    }
}

std::optional<std::string> to_host(const std::string& dos_path, bool allow_new_leaf) {
    if (dos_path.empty()) return std::nullopt;
    try {
        auto r = resolve(dos_path, allow_new_leaf);
        if (!r) return std::nullopt;
        return host_of(*r);
    } catch (const std::bad_alloc&) {
        out_of_memory(dos_path, "not enough memory to look this name up; not used");
        return std::nullopt;
    }
}

std::optional<std::string> from_host(const std::string& host_path) {
    if (host_path.empty()) return std::nullopt;
    std::string absolute = host_path;
    if (absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
        absolute = std::string(cwd) + '/' + absolute;
    }
    // Only what the kernel itself would open: "song.mod/" or "song.mod/.." name nothing,
    // although the walk below would make them the file or its folder.
    struct stat st;
    if (stat(absolute.c_str(), &st) != 0) return std::nullopt;
    // ".." goes up from where the path so far really leads, as the kernel takes it.
    std::vector<std::string> parts;
    for (const std::string& part : split(absolute, false)) {
        if (part == ".") continue;
        if (part == "..") {
            auto real = real_path(join_host("/", parts));
            if (!real) return std::nullopt;
            parts = split(*real, false);
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (stat(join_host("/", parts).c_str(), &st) != 0) return std::nullopt;

    std::vector<std::string> prefix_real(parts.size() + 1);
    for (size_t k = 0; k <= parts.size(); ++k) prefix_real[k] = real_path(join_host("/", parts, k)).value_or("");

    // Inside the current directory of the current drive: the relative form.
    State& s = state();
    const Drive& current = s.drives[size_t(s.current)];
    std::string current_real = real_path(join_host(current.root, current.cwd_host)).value_or("");
    for (size_t k = parts.size() + 1; k-- > 0;) {
        if (current_real.empty() || prefix_real[k] != current_real) continue;
        if (auto names = dos_names(join_host("/", parts, k), parts, k)) return names->empty() ? "." : join_dos(*names);
    }
    // Elsewhere: absolute, on the drive whose root lies deepest on the way.
    for (size_t k = parts.size() + 1; k-- > 0;) {
        for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
            const Drive& d = s.drives[size_t(drive)];
            if (!d.mounted || prefix_real[k] != d.root) continue;
            if (auto names = dos_names(join_host("/", parts, k), parts, k))
                return std::string(1, char('A' + drive)) + ":\\" + join_dos(*names);
        }
    }
    return std::nullopt;
}

size_t folder_table_bytes() { return state().cache_bytes; }

void hold_refusals() {
    state().refusals_held = true;
    state().held_refusal.reset();
}

std::optional<Refusal> release_refusals() {
    State& s = state();
    s.refusals_held = false;
    return std::exchange(s.held_refusal, std::nullopt);
}

// By the folder's last listing alone: no file is looked at and nothing is said, since
// what the host shows around the screen must not change what the program meets.
namespace {
const CachedDir* last_listing(const std::string& host_dir) {
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0) return nullptr;
    auto folder = state().cache.find({st.st_dev, st.st_ino});
    return folder != state().cache.end() && !folder->second.passes.empty() ? &folder->second : nullptr;
}
}  // namespace

std::optional<ListedEntry> listed_entry(const std::string& host_dir, const std::string& dos_name) {
    const CachedDir* listing = last_listing(host_dir);
    const Entry* e = nullptr;
    if (!listing || !pass_showing(*listing, upper(dos_name), &e) || !e) return std::nullopt;
    return ListedEntry{std::string(e->host), e->is_dir};
}

// One pass over the entries, whatever the number of patterns: a big folder's table is
// megabytes.
size_t listed_count(const std::string& host_dir, const std::vector<std::string>& patterns) {
    const CachedDir* listing = last_listing(host_dir);
    if (!listing) return 0;
    const DirTable* table = listing->passes.back().table.get();
    std::vector<FcbName> wanted;
    for (const std::string& p : patterns) wanted.push_back(fcb_form(p));
    size_t count = 0;
    for (const Entry& e : table->entries) {
        if (e.is_dir) ++count;
        else count += size_t(std::count_if(wanted.begin(), wanted.end(), [&](const FcbName& w) { return fcb_match(w, e.fcb); }));
    }
    return count;
}

}  // namespace dosfs

int dos_getdisk() { return state().current; }

void dos_setdisk(int drive) {
    if (drive_mounted(drive)) state().current = drive;
}

int dos_getcurdir(int drive, char* dir) {
    if (!dir) return -1;
    int index = drive == 0 ? state().current : drive - 1;
    if (!drive_mounted(index)) return -1;
    std::string path = join_dos(state().drives[size_t(index)].cwd_dos);
    path.resize(std::min(path.size(), MAX_CURDIR_CHARS));
    std::memcpy(dir, path.c_str(), path.size() + 1);
    return 0;
}

namespace dosfs {

int change_dir(const std::string& path) {
    if (path.empty()) return -1;
    auto r = resolve(path, false);
    if (!r || !r->is_dir || join_dos(r->dos).size() > MAX_CURDIR_CHARS) return -1;
    Drive& drive = state().drives[size_t(r->drive)];
    drive.cwd_host = std::move(r->host);
    drive.cwd_dos = std::move(r->dos);
    return 0;
}

}  // namespace dosfs

namespace {

// Why `path` names no folder to enter, and where its drive stays.
std::string why_not_entered(std::string_view path) {
    const State& s = state();
    int letter = s.current;
    if (path.size() >= 2 && path[1] == ':') {
        letter = upper(path[0]) - 'A';
        path.remove_prefix(2);
    }
    if (!drive_mounted(letter)) return "cannot enter this folder (there is no such drive)";
    const Drive& drive = s.drives[size_t(letter)];
    const std::string root = std::string(1, char('A' + letter)) + ":\\";
    long depth = path.empty() || !is_separator(path[0]) ? long(drive.cwd_dos.size()) : 0;
    bool climbs = false;
    for (const std::string& part : split(path, true)) {
        if (part == "..") climbs = climbs || --depth < 0;
        else if (part != ".") ++depth;
    }
    std::string why = climbs ? "it climbs above " + root : "there is no such folder";
    return "cannot enter this folder (" + why + "); staying in " + root + join_dos(drive.cwd_dos) + " (" +
           pc::printable(join_host(drive.root, drive.cwd_host)) + ")";
}

}  // namespace

// A folder that cannot be entered is said on standard error (unless a refused name in its
// path was said already): a module whose folder is not there is then looked for where
// the drive stays, as on DOS, and the line tells which folder that is.
int dos_chdir(const char* path) {
    if (!path || !*path) return -1;
    const std::string said_before = state().last_refusal;
    int result = dosfs::change_dir(path);
    if (result != 0 && state().last_refusal == said_before)
        std::fprintf(stderr, "%s: %s: %s\n", pc::settings().program.c_str(), pc::printable(path).c_str(),
                     why_not_entered(path).c_str());
    return result;
}

namespace {

std::function<void(const std::string&)> find_first_hook;

int find_first(const char* pattern, DosFindData* found, int attrib) {
    if (!pattern || !found) return -1;
    if (attrib == FA_LABEL) return -1;   // the volume label alone was asked for: host folders have none
    std::string_view p(pattern);
    size_t cut = p.find_last_of("\\/");
    std::string dir_part;
    std::string_view name;
    if (cut != std::string_view::npos) {
        dir_part = p.substr(0, cut + 1);
        name = p.substr(cut + 1);
    } else if (p.size() >= 2 && p[1] == ':') {
        dir_part = p.substr(0, 2);
        name = p.substr(2);
    } else {
        dir_part = ".";
        name = p;
    }
    if (name.empty()) return -1;
    auto dir = resolve(dir_part, false);
    if (!dir || !dir->is_dir) return -1;
    std::string host_dir = host_of(*dir);
    // Without the right to search it a folder's names could be read but none of its files.
    if (faccessat(AT_FDCWD, host_dir.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return -1;
    FolderKey key;
    TablePtr table = dir_table(host_dir, &key);
    if (!table) return -1;

    State& s = state();
    LooksPtr looks;
    FcbName wanted = fcb_form(name);
    if (auto folder = s.cache.find(key); folder != s.cache.end()) {
        CachedDir& cached = folder->second;
        s.cache_bytes -= cached.bytes();
        auto& passes = cached.passes;
        bool again = std::any_of(passes.begin(), passes.end(), [&](const Pass& p) {
            return p.pattern == wanted && p.mask == uint8_t(attrib);
        });
        if (again || passes.size() >= MAX_PASSES) {
            passes.clear();
            cached.passes_cut = false;
        }
        if (passes.empty()) {   // a listing begins
            cached.looks_listing = fresh(cached.looks);
            if (!cached.looks_listing) cached.looks.reset();
        }
        // A folder read afresh as it changed lately, and found as it was: one table for both.
        if (!passes.empty() && passes.back().table != table && cached.table == table &&
            same_listing(*passes.back().table, *table)) {
            table = passes.back().table;
            cached.table = table;
        }
        passes.push_back({table, wanted, uint8_t(attrib), cached.mtime, cached.settled});
        // A folder changing under every search of a listing could hold a table for each:
        // the earliest go first, and the names they showed are no longer trusted.
        while (passes.size() > 1 && cached.listing_bytes() > MAX_LISTED_BYTES / 2) {
            passes.erase(passes.begin());
            cached.passes_cut = true;
        }
        if (cached.table == table && cached.looks_listing) looks = cached.looks;
        s.cache_bytes += cached.bytes();
        s.forgotten.erase(key);
    }
    note_listed(*dir);
    s.last_refusal.clear();
    auto slot = std::find_if(s.searches.begin(), s.searches.end(), [](const Search& x) { return x.handle == 0; });
    if (slot == s.searches.end())
        slot = std::min_element(s.searches.begin(), s.searches.end(),
                                [](const Search& a, const Search& b) { return a.started < b.started; });
    uint32_t serial = s.search_serial;
    s.search_serial = (s.search_serial + 1) & ((1u << (32 - SEARCH_SLOT_BITS)) - 1);
    if (s.search_serial == 0) s.search_serial = 1;
    Search& search = *slot;
    search = Search{};
    search.handle = (serial << SEARCH_SLOT_BITS) | uint32_t(slot - s.searches.begin());
    search.started = ++s.search_count;
    search.table = std::move(table);
    search.looks = std::move(looks);
    search.looks_used = monotonic_ns();
    search.host_dir = host_dir;
    search.folder = FolderFd(host_dir);
    if (search.folder.get() < 0) {
        search = Search{};
        return -1;
    }
    search.asker = asker_for(search.folder.get());
    search.dots = !dir->host.empty();
    std::string dos_dir = std::string(1, char('A' + dir->drive)) + ":\\" + join_dos(dir->dos);
    pc::events::folder_listed(dir->dos.empty() ? dos_dir : dos_dir + "\\", host_dir);
    search.pattern = wanted;
    search.mask = uint8_t(attrib);
    int result = search_next(search, found);
    if (find_first_hook) find_first_hook(pattern);
    return result;
}

}  // namespace

void dosfs::set_find_first_hook(std::function<void(const std::string& pattern)> hook) {
    find_first_hook = std::move(hook);
}

int dos_findfirst(const char* pattern, DosFindData* found, int attrib) {
    try {
        return find_first(pattern, found, attrib);
    } catch (const std::bad_alloc&) {
        out_of_memory(pattern, "not enough memory to read this folder; not listed");
        return -1;
    }
}

int dos_findnext(DosFindData* found) {
    if (!found || found->search == 0) return -1;
    Search& search = state().searches[found->search & (MAX_SEARCHES - 1)];
    if (search.handle != found->search) return -1;
    try {
        return search_next(search, found);
    } catch (const std::bad_alloc&) {
        std::string where = search.host_dir;
        search = Search{};
        out_of_memory(where, "not enough memory to read this folder; not listed");
        return -1;
    }
}
