// The look-ahead: the sizes and attributes of a big folder's entries looked at on the
// host by several threads, while the folder is read or ahead of find next, and the start
// folder read before the machine is made. Private to dos/.
#pragma once
#include <sys/types.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace dosfs {

struct DirTable;
struct Entry;
struct Search;
using TablePtr = std::shared_ptr<const DirTable>;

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

// A big folder's entries cost a stat each, and find next gives each one's size and
// attributes: they are looked at by several threads while the kernel is still reading
// the folder's names for the main one: a stretch of names at a time, in pieces.
constexpr size_t AHEAD_FROM_ENTRIES = 4096;
constexpr size_t LOOK_STRETCH = 2048;
constexpr size_t LOOK_PIECE = 512;
constexpr unsigned MAX_LOOKERS = 8;
constexpr unsigned READING_LOOKERS = 4;   // more slowed the kernel's reading of the names

// A look at an entry serves find next for a while: a big folder's listing that follows
// its reading at once takes its sizes and attributes from the looks taken while it was
// read, as its names come from that reading, however long its searches take (each entry
// is looked at once a listing); a listing after that looks again. A search that stops
// for longer than that between two entries looks again from there.
constexpr int64_t LOOKS_FRESH_NS = 200'000'000;
// The start folder's looks serve its first listing when the window took that long to open.
constexpr int64_t START_LOOKS_NS = 2'000'000'000;

Asker asker_for(int folder_fd);
Seen look_at(int folder_fd, const Asker& asker, const char* name);
Seen see(const Search& search, const Entry& e);
int64_t monotonic_ns();
bool fresh(const LooksPtr& looks);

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

// The reading ahead of `host_dir`, when it is that folder's and the folder has not
// changed since it began.
TablePtr read_ahead_table(const std::string& host_dir, const struct stat& st, std::shared_ptr<Looks>& looks);
const Seen* seen_ahead(Search& search, size_t index);
const Seen* looked(Search& search, size_t index);

}  // namespace dosfs
