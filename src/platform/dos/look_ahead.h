// The look-ahead: the size and attributes find next gives of each entry, looked at on
// the host before find next comes to it, by several threads in a big folder; and the
// start folder read while the window opens. Private to dos/.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dosfs {

struct DirTable;
struct Search;
using TablePtr = std::shared_ptr<const DirTable>;

// A folder this big is read another way: its entries are looked at by threads while the
// kernel still reads its names, and its DOS order is sorted on a thread of its own (that
// takes a 100,000-file folder's first listing under 150 ms). Below it one thread is done
// before more would have started.
constexpr size_t AHEAD_FROM_ENTRIES = 4096;
// Looks taken while a folder is read serve the listing that begins within this of the end
// of the reading, however long its searches take (each entry is looked at once a
// listing); a listing after that looks again. A search that stops for longer than this
// between two entries looks again from there.
constexpr int64_t READING_STATS_FRESH_NS = 200'000'000;

// What find next says of an entry, looked at on the host.
struct EntryStat {
    bool exists = false;
    uint8_t attrib = 0;
    uint32_t size = 0;
};

// What was looked at of each entry of a big folder while it was read, in its table's order.
struct FolderStats {
    int64_t taken_ns = 0;   // CLOCK_MONOTONIC, when the folder had been read and every entry looked at
    std::vector<EntryStat> by_entry;
    size_t bytes() const { return sizeof(FolderStats) + by_entry.capacity() * sizeof(EntryStat); }
};
using FolderStatsPtr = std::shared_ptr<const FolderStats>;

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
struct Credentials {
    uid_t uid = geteuid();
    std::vector<gid_t> groups;
    bool read_only_fs = false;
};
Credentials credentials_for(int folder_fd);

int64_t monotonic_ns();
// Whether looks taken while a folder was read may still begin a listing.
bool stats_fresh(const FolderStatsPtr& stats);

// Names are handed to the threads a stretch at a time while the folder is read, in pieces
// of this many, so that what piled up before the threads started is shared among them.
constexpr size_t STAT_STRETCH = 2048;
constexpr size_t STAT_PIECE = 512;

// The threads that look at a big folder's entries while the main one still reads its
// names. Without threads to spare nothing is looked at here: find next looks at each entry.
class StatPool {
public:
    explicit StatPool(const std::string& host_dir) : folder_(host_dir) {}
    StatPool(const StatPool&) = delete;
    StatPool& operator=(const StatPool&) = delete;
    ~StatPool() { stop(); }
    bool started() const { return !threads_.empty(); }
    // Names of the folder, one after another with their NULs, read as entries first on.
    void stat_names(std::string names, size_t first);
    // What was looked at of each entry, in the order read (`count` of them); null when
    // nothing was.
    std::shared_ptr<FolderStats> collect(size_t count);

private:
    struct Stretch {
        std::string names;
        size_t first;
        std::vector<EntryStat> stats;
    };
    bool start();
    void work();
    void stop();
    FolderFd folder_;
    Credentials credentials_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Stretch> stretches_;
    size_t next_ = 0;
    bool done_ = false;
    bool failed_ = false;
    bool no_threads_ = false;
};

// What a search knows of its entries' sizes and attributes before find next comes to them.
struct SearchLookAhead {
    FolderStatsPtr from_reading;          // the table's entries as looked at while it was read
    int64_t from_reading_used_ns = 0;     // when find next last took one of them, CLOCK_MONOTONIC
    std::vector<EntryStat> ahead;         // a big folder's entries from ahead_from on, looked at at once
    size_t ahead_from = 0;
    int64_t ahead_used_ns = 0;            // when last taken from, CLOCK_MONOTONIC
};

// The size and attributes of the entry at `order_index` of the search's DOS order: as
// looked at while its folder was read, while that is fresh; else from the stretch looked
// at ahead in a big folder; else looked at now.
EntryStat entry_stat(Search& search, size_t order_index);

// The start folder's reading ahead (dosfs::read_ahead), when `host_dir` is that folder
// and it has not changed since the reading began.
TablePtr read_ahead_table(const std::string& host_dir, const struct stat& st, std::shared_ptr<FolderStats>& stats);

}  // namespace dosfs
