// The look-ahead: find next gives each entry's size and attributes, a stat each, so in a
// folder of 4,096 entries or more they are looked at by several threads: while the folder
// is read, for the listings of the next 200 ms, and ahead of find next after that. The
// start folder is read while the window opens. Out of threads the listing looks at the
// entries itself.
#include "platform/dos/look_ahead.h"

#include <sys/statvfs.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <new>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs_state.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/folder_tables.h"

namespace dosfs {

namespace {

// Threads that look at a big folder's entries while it is read: more slowed the kernel's
// reading of the names (eight took longer than four).
constexpr unsigned READING_THREADS = 4;
// Later listings of a big folder: the next stretch of the entries the pattern matches is
// looked at by this many threads at once, with the folder already read. What they saw
// serves while find next goes on without a pause: a pause longer than AHEAD_FRESH_NS and
// find next looks again from where it is.
constexpr unsigned AHEAD_THREADS = 8;
constexpr size_t AHEAD_STRETCH = 8192;
constexpr int64_t AHEAD_FRESH_NS = 50'000'000;
// The start folder's looks serve its first listing when the window took that long to open.
constexpr int64_t START_STATS_FRESH_NS = 2'000'000'000;

// A file nobody may write is read-only even to root, as a DOS attribute is for everyone.
bool writable(const struct stat& st, const Credentials& credentials) {
    if (credentials.read_only_fs || (st.st_mode & 0222) == 0) return false;
    if (credentials.uid == 0) return true;
    if (st.st_uid == credentials.uid) return st.st_mode & S_IWUSR;
    if (std::find(credentials.groups.begin(), credentials.groups.end(), st.st_gid) != credentials.groups.end())
        return st.st_mode & S_IWGRP;
    return st.st_mode & S_IWOTH;
}

EntryStat stat_name(int folder_fd, const Credentials& credentials, const char* name) {
    struct stat st;
    if (fstatat(folder_fd, name, &st, 0) != 0) return {};   // gone since the folder was read
    if (S_ISDIR(st.st_mode)) return {true, FA_DIREC, 0};
    uint8_t attrib = FA_ARCH;
    if (!writable(st, credentials)) attrib |= FA_RDONLY;
    return {true, attrib, uint32_t(std::min<uint64_t>(uint64_t(std::max<off_t>(st.st_size, 0)), UINT32_MAX))};
}

EntryStat stat_entry(const Search& search, const Entry& e) {
    return stat_name(search.folder.get(), search.credentials, e.host.data());
}

// What was looked at of entry `index` while its folder was read, while that is fresh.
const EntryStat* stat_from_reading(SearchLookAhead& ahead, size_t index) {
    if (!ahead.from_reading) return nullptr;
    int64_t now = monotonic_ns();
    if (now - ahead.from_reading_used_ns > READING_STATS_FRESH_NS) {
        ahead.from_reading.reset();
        return nullptr;
    }
    ahead.from_reading_used_ns = now;
    return &ahead.from_reading->by_entry[index];
}

// The entries from `order_index` on that the pattern matches, a stretch of them, looked
// at by several threads; each thread that cannot be had leaves its share to this one.
void stat_stretch(Search& search, size_t order_index, size_t end) {
    const auto& order = search.table->in_dos_order;
    std::vector<EntryStat>& ahead = search.look_ahead.ahead;
    unsigned threads_wanted = std::clamp(std::thread::hardware_concurrency(), 1u, AHEAD_THREADS);
    const Search& looking = search;
    auto look = [&](size_t first, size_t step) {
        for (size_t k = first; k < end; k += step) {
            const Entry& e = looking.table->entries[order[k]];
            if (fcb_match(looking.pattern, e.fcb)) ahead[k - order_index] = stat_entry(looking, e);
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(threads_wanted);
    unsigned started = 1;
    try {
        for (; started < threads_wanted; ++started) threads.emplace_back(look, order_index + started, threads_wanted);
    } catch (const std::system_error&) {
    }
    for (unsigned t = started; t < threads_wanted; ++t) look(order_index + t, threads_wanted);
    look(order_index, threads_wanted);
    for (auto& t : threads) t.join();
}

// A big folder's entry at `order_index` as looked at ahead of find next; null in a small folder.
const EntryStat* stat_ahead(Search& search, size_t order_index) {
    const auto& order = search.table->in_dos_order;
    if (order.size() < AHEAD_FROM_ENTRIES) return nullptr;
    SearchLookAhead& ahead = search.look_ahead;
    int64_t now = monotonic_ns();
    if (order_index >= ahead.ahead_from && order_index - ahead.ahead_from < ahead.ahead.size() &&
        now - ahead.ahead_used_ns <= AHEAD_FRESH_NS) {
        ahead.ahead_used_ns = now;   // fresh while find next goes on without a pause
        return &ahead.ahead[order_index - ahead.ahead_from];
    }
    size_t end = std::min(order.size(), order_index + AHEAD_STRETCH);
    ahead.ahead.assign(end - order_index, EntryStat{});
    ahead.ahead_from = order_index;
    ahead.ahead_used_ns = now;
    stat_stretch(search, order_index, end);
    return &ahead.ahead[0];
}

// The start folder, read while the window opens (dosfs::read_ahead): outside the
// machine's state, which is made after.
struct ReadAhead {
    struct stat before {};   // the folder when the reading began
    TablePtr table;
    std::shared_ptr<FolderStats> stats;
};
std::string read_ahead_dir;
std::future<ReadAhead> read_ahead_result;

}  // namespace

Credentials credentials_for(int folder_fd) {
    Credentials credentials;
    credentials.groups.push_back(getegid());
    int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> more(static_cast<size_t>(count));
        count = getgroups(count, more.data());
        if (count > 0) credentials.groups.insert(credentials.groups.end(), more.begin(), more.begin() + count);
    }
    struct statvfs fs;
    credentials.read_only_fs = fstatvfs(folder_fd, &fs) == 0 && (fs.f_flag & ST_RDONLY);
    return credentials;
}

int64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool stats_fresh(const FolderStatsPtr& stats) {
    return stats && monotonic_ns() - stats->taken_ns <= READING_STATS_FRESH_NS;
}

bool StatPool::start() {
    credentials_ = credentials_for(folder_.get());
    unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, READING_THREADS);
    threads_.reserve(count);
    try {
        for (unsigned t = 0; t < count; ++t) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        if (!started()) {
            no_threads_ = true;
            return false;
        }
    }
    return true;
}

void StatPool::stat_names(std::string names, size_t first) {
    if (folder_.get() < 0 || no_threads_) return;
    if (!started() && !start()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    stretches_.push_back({std::move(names), first, {}});
    wake_.notify_one();
}

std::shared_ptr<FolderStats> StatPool::collect(size_t count) {
    if (!started()) return nullptr;
    stop();
    if (failed_) return nullptr;
    auto stats = std::make_shared<FolderStats>();
    stats->taken_ns = monotonic_ns();
    stats->by_entry.resize(count);
    for (const Stretch& stretch : stretches_)
        std::copy(stretch.stats.begin(), stretch.stats.end(), stats->by_entry.begin() + ptrdiff_t(stretch.first));
    return stats;
}

void StatPool::work() {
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
                stretch->stats.push_back(stat_name(folder_.get(), credentials_, stretch->names.data() + at));
        } catch (const std::bad_alloc&) {
            std::lock_guard<std::mutex> lock(mutex_);
            failed_ = true;   // what the others saw is of no use without this stretch
            return;
        }
    }
}

void StatPool::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
    threads_.clear();
}

EntryStat entry_stat(Search& search, size_t order_index) {
    uint32_t index = search.table->in_dos_order[order_index];
    if (const EntryStat* stat = stat_from_reading(search.look_ahead, index)) return *stat;
    if (const EntryStat* stat = stat_ahead(search, order_index)) return *stat;
    return stat_entry(search, search.table->entries[index]);
}

TablePtr read_ahead_table(const std::string& host_dir, const struct stat& st, std::shared_ptr<FolderStats>& stats) {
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
    stats = std::move(done.stats);
    if (stats) {
        int64_t now = monotonic_ns();
        if (now - stats->taken_ns <= START_STATS_FRESH_NS) stats->taken_ns = now;
        else stats.reset();
    }
    return done.table;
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
                done.table = read_folder(dir, &done.stats, [](size_t) {});
            return done;
        });
    } catch (const std::exception&) {
        read_ahead_dir.clear();
    }
}

}  // namespace dosfs
