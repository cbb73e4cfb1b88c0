// The look-ahead: find next gives each entry's size and attributes, a stat each, so in a
// folder of 4,096 entries or more they are looked at by several threads: while the folder
// is read, for the listings of the next 200 ms, and ahead of find next after that. The
// start folder is read while the window opens. Out of threads the listing looks at the
// entries itself.
#include "platform/dos/look_ahead.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>

#include <algorithm>
#include <exception>
#include <future>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs_state.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/folder_tables.h"

namespace dosfs {

namespace {

// A file nobody may write is read-only even to root, as a DOS attribute is for everyone.
bool writable(const struct stat& st, const Asker& asker) {
    if (asker.read_only_fs || (st.st_mode & 0222) == 0) return false;
    if (asker.uid == 0) return true;
    if (st.st_uid == asker.uid) return st.st_mode & S_IWUSR;
    if (std::find(asker.groups.begin(), asker.groups.end(), st.st_gid) != asker.groups.end()) return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

}  // namespace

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

bool fresh(const LooksPtr& looks) { return looks && monotonic_ns() - looks->at_ns <= LOOKS_FRESH_NS; }

namespace {

// The start folder, read while the window opens (dosfs::read_ahead): outside the
// machine's state, which is made after.
struct ReadAhead {
    struct stat before {};   // the folder when the reading began
    TablePtr table;
    std::shared_ptr<Looks> looks;
};
std::string read_ahead_dir;
std::future<ReadAhead> read_ahead_result;

}  // namespace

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

namespace {

// Later listings of a big folder: the next stretch of the entries the pattern matches is
// looked at by several threads at once. What they saw serves while find next goes on
// without a pause.
constexpr size_t AHEAD_STRETCH = 8192;
constexpr int64_t AHEAD_FRESH_NS = 50'000'000;

}  // namespace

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

}  // namespace dosfs
