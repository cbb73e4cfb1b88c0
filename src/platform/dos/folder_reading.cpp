// A host folder read into its table: the names in the host's byte order, their DOS names
// and the order find first/next gives. A big folder's entries are looked at while it is
// read (look_ahead.h), and its DOS order is made beside the entries.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/folder_tables.h"
#include "platform/dos/look_ahead.h"

namespace dosfs {

namespace {

// Up to 8 bytes of `text`, the first the most significant, zeros after its end.
uint64_t big_endian_head(const char* text, size_t size) {
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k) head = (head << 8) | (k < size ? uint8_t(text[k]) : 0);
    return head;
}

// A name read from a folder, while its table is made.
struct ReadName {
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
void sort_by_name(std::vector<ReadName>::iterator first, std::vector<ReadName>::iterator last, const std::string& names,
                  size_t from) {
    for (auto f = first; f != last; ++f) {
        size_t size = f->size > from ? f->size - from : 0;
        f->key = big_endian_head(names.data() + f->at + std::min<size_t>(from, f->size), size);
    }
    std::sort(first, last, [](const ReadName& a, const ReadName& b) { return a.key < b.key; });
    for (auto run = first; run != last;) {
        auto end = run + 1;
        while (end != last && end->key == run->key) ++end;
        // Names that end inside these bytes are equal in them only if they are one name.
        if (end - run > 1 && std::any_of(run, end, [&](const ReadName& f) { return f.size > from + 8; }))
            sort_by_name(run, end, names, from + 8);
        run = end;
    }
}

// Hands the names read since `handed` to the pool, in pieces, so that what piled up
// before the pool started is shared among its threads.
void hand_to_pool(StatPool& pool, const std::string& names, const std::vector<ReadName>& found, size_t& handed) {
    while (handed < found.size()) {
        size_t end = std::min(found.size(), handed + STAT_PIECE);
        size_t from = found[handed].at, to = found[end - 1].at + found[end - 1].size + 1;
        pool.stat_names(names.substr(from, to - from), handed);
        handed = end;
    }
}

// Whether the entry is a folder and whether it is a link; false when it is gone already
// or a link that leads nowhere.
bool kind_of(int fd, const dirent* d, bool& is_dir, bool& is_link) {
    is_dir = d->d_type == DT_DIR;
    is_link = d->d_type == DT_LNK;
    if (d->d_type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;   // gone already
        is_link = S_ISLNK(st.st_mode);
        is_dir = S_ISDIR(st.st_mode);
    }
    if (is_link) {
        struct stat st;
        if (fstatat(fd, d->d_name, &st, 0) != 0) return false;   // leads nowhere, or gone already
        is_dir = S_ISDIR(st.st_mode);
    }
    return true;
}

// The folder's names one after another into `names` (each with its NUL, for the calls
// that take it), as readdir gives them; a big folder's handed to the pool a stretch at a
// time while the rest are read. Closes `dir`.
void read_names(DIR* dir, std::string& names, std::vector<ReadName>& found, StatPool& pool, bool look) {
    size_t handed = 0;   // the first entry not yet given to the pool
    int fd = dirfd(dir);
    while (const dirent* d = readdir(dir)) {
        if (d->d_name[0] == '.') continue;   // ".", ".." and the hidden dot-files
        bool is_dir = false, is_link = false;
        if (!kind_of(fd, d, is_dir, is_link)) continue;
        size_t size = std::strlen(d->d_name);
        found.push_back({0, names.size(), size, found.size(), d->d_ino, is_dir, is_link});
        names.append(d->d_name, size + 1);
        if (look && found.size() >= AHEAD_FROM_ENTRIES && found.size() - handed >= STAT_STRETCH)
            hand_to_pool(pool, names, found, handed);
    }
    closedir(dir);
    if (pool.started() && handed < found.size()) hand_to_pool(pool, names, found, handed);
}

std::vector<dosnames::ShortName> short_names(const std::string& names, const std::vector<ReadName>& found) {
    std::vector<std::string_view> hosts;
    hosts.reserve(found.size());
    for (const auto& f : found) hosts.emplace_back(std::string_view(names).substr(f.at, f.size));
    return dosnames::short_names_of(hosts);
}

// The order find first/next gives. A DOS name is at most 12 bytes: as two numbers,
// blank-padded with zeros, it sorts as its text does.
void order_by_dos_name(DirTable& table, const std::vector<dosnames::ShortName>& dos, size_t kept) {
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
    std::sort(keys.begin(), keys.end(),
              [](const DosKey& a, const DosKey& b) { return a.head != b.head ? a.head < b.head : a.tail < b.tail; });
    table.in_dos_order.resize(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) table.in_dos_order[i] = keys[i].index;
}

// A big folder's DOS order, made on a thread beside the entries when one can be had,
// else at once; joined however the reading ends.
class DosOrdering {
public:
    DosOrdering(DirTable& table, const std::vector<dosnames::ShortName>& dos, size_t kept) {
        if (kept >= AHEAD_FROM_ENTRIES) {
            try {
                thread_ = std::thread([this, &table, &dos, kept] {
                    try {
                        order_by_dos_name(table, dos, kept);
                    } catch (...) {
                        failed_ = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
            }
        }
        if (!thread_.joinable()) order_by_dos_name(table, dos, kept);
    }
    DosOrdering(const DosOrdering&) = delete;
    DosOrdering& operator=(const DosOrdering&) = delete;
    ~DosOrdering() {
        if (thread_.joinable()) thread_.join();
    }
    void finish() {
        if (thread_.joinable()) thread_.join();
        if (failed_) std::rethrow_exception(failed_);
    }

private:
    std::exception_ptr failed_;
    std::thread thread_;
};

// The entries of the names that have a DOS name, in the host's byte order.
void make_entries(DirTable& table, const std::vector<ReadName>& found, const std::vector<dosnames::ShortName>& dos,
                  size_t kept) {
    const std::string_view names(table.names);
    auto& entries = table.entries;
    entries.reserve(kept);
    for (size_t i = 0; i < found.size(); ++i) {
        if (dos[i].size == 0) continue;
        Entry e;
        e.host = names.substr(found[i].at, found[i].size);
        e.ino = found[i].ino;
        e.fcb = fcb_form(dos[i].view());
        std::memcpy(e.dos_chars, dos[i].chars.data(), dos[i].size);
        e.dos_size = dos[i].size;
        e.is_dir = found[i].is_dir;
        e.is_link = found[i].is_link;
        entries.push_back(e);
    }
}

// What the pool looked at, in the table's order (`kept` entries, the names without a DOS
// name left out); null when it looked at nothing.
std::shared_ptr<FolderStats> stats_in_table_order(StatPool& pool, const std::vector<ReadName>& found,
                                                  const std::vector<dosnames::ShortName>& dos, size_t kept) {
    std::shared_ptr<FolderStats> stats = pool.collect(found.size());
    if (!stats) return nullptr;
    std::vector<EntryStat> in_order(kept);
    for (size_t i = 0, k = 0; i < found.size(); ++i)
        if (dos[i].size != 0) in_order[k++] = stats->by_entry[found[i].index];
    stats->by_entry = std::move(in_order);
    return stats;
}

}  // namespace

TablePtr read_folder(const std::string& host_dir, std::shared_ptr<FolderStats>* stats_out,
                     const std::function<void(size_t)>& make_room, bool look) {
    DIR* dir = opendir(host_dir.c_str());
    if (!dir) return nullptr;
    auto table = std::make_shared<DirTable>();
    std::vector<ReadName> found;
    StatPool pool(host_dir);
    read_names(dir, table->names, found, pool, look);
    make_room(sizeof(DirTable) + table->names.capacity() + found.size() * (sizeof(Entry) + sizeof(uint32_t)) +
              (pool.started() ? sizeof(FolderStats) + found.size() * sizeof(EntryStat) : 0));
    table->names.shrink_to_fit();
    sort_by_name(found.begin(), found.end(), table->names, 0);
    std::vector<dosnames::ShortName> dos = short_names(table->names, found);
    size_t kept = size_t(std::count_if(dos.begin(), dos.end(), [](const dosnames::ShortName& d) { return d.size != 0; }));
    DosOrdering ordering(*table, dos, kept);
    make_entries(*table, found, dos, kept);
    if (auto stats = stats_in_table_order(pool, found, dos, kept)) *stats_out = std::move(stats);
    ordering.finish();
    return table;
}

}  // namespace dosfs
