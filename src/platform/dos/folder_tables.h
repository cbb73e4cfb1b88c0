// The folder tables: a host folder's names through DOS eyes, kept between listings within
// a bound of their size, with the searches of each folder's last listing. Private to dos/.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos_names.h"
#include "platform/dos/look_ahead.h"

namespace dosfs {

using dosnames::FcbName;
using dosnames::fcb_form;
using dosnames::fcb_match;
using dosnames::is_valid_83;
using dosnames::upper;

// The folder tables kept, by their estimated size: the browser leaves a search unfinished
// in every folder it lists, and with a table each four 100,000-file folders held twice
// the memory of one; within this bound they peak near what one does
// (peak_rss.folders4 in docs/performance.md).
constexpr size_t MAX_LISTED_BYTES = 16u << 20;
// A folder changed this lately is read afresh at each search: a coarse mtime could not
// show a second change within it.
constexpr int64_t UNSETTLED_NS = 2'000'000'000;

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

// One search of a listing: the table it listed from and what it asked for, so that a
// name means what the search that showed it listed under it.
struct ListingSearch {
    TablePtr table;
    FcbName pattern{};
    uint8_t mask = 0;
    timespec mtime{};   // the folder's, when the table was read
    bool settled = false;
};
constexpr size_t MAX_LISTING_SEARCHES = 64;   // a listing searches once for its folders and once per mask

// A folder's table as it is now, and the searches of its last listing (one screen of the
// browser: a search asking again for what one of them asked begins the next).
struct KeptFolder {
    timespec mtime{};
    bool settled = false;
    uint64_t last_use = 0;
    TablePtr table;
    std::vector<ListingSearch> passes;
    bool passes_cut = false;   // searches of the listing were let go to stay within the bound
    FolderStatsPtr stats;            // the table's entries as seen while the folder was read
    bool stats_serve_listing = false;   // they serve the listing under way, begun while they were fresh
    bool holds(const TablePtr& t) const {
        return t == table || std::any_of(passes.begin(), passes.end(), [&](const auto& p) { return p.table == t; });
    }
    bool listed_only_from(const TablePtr& t) const {
        return std::all_of(passes.begin(), passes.end(), [&](const auto& p) { return p.table == t; });
    }
    // What the listing's tables hold beside the folder's table as it is now.
    size_t listing_bytes() const {
        size_t total = 0;
        for (size_t i = 0; i < passes.size(); ++i) {
            const TablePtr& t = passes[i].table;
            bool counted = t == table || std::any_of(passes.begin(), passes.begin() + ptrdiff_t(i),
                                                     [&](const auto& p) { return p.table == t; });
            if (!counted) total += t->bytes();
        }
        return total;
    }
    size_t bytes() const {
        return (table ? table->bytes() : 0) + (stats ? stats->bytes() : 0) +
               passes.capacity() * sizeof(ListingSearch) + listing_bytes();
    }
};

// What is left of a folder's listing once its tables were forgotten at the bound: enough
// to tell whether reading the folder again gives the listing back.
struct Forgotten {
    timespec mtime{};
    bool sure = false;   // every search of the listing read the folder as it is at `mtime`
};
constexpr size_t MAX_FORGOTTEN = 4096;

inline int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Only links and entries of an unknown kind cost a stat here: the kind of everything else
// comes with the name, and readdir's inode says which file it was. `make_room` is told
// the size the table will have once the names are read, before it is made. With `look`
// false a big folder's entries are not looked at while it is read.
TablePtr read_folder(const std::string& host_dir, std::shared_ptr<FolderStats>* stats_out,
                     const std::function<void(size_t)>& make_room, bool look = true);
// The names of one host folder through DOS eyes, or null when it is no readable folder,
// or one too big for the memory left (said once).
TablePtr folder_table(const std::string& host_dir, FolderKey* folder_key = nullptr);
// Find first's search taken into its folder's listing; what was looked at while the
// folder was read, when it serves this search.
FolderStatsPtr join_listing(const FolderKey& key, TablePtr& table, const FcbName& wanted, uint8_t mask);
void give_back_memory();
bool is_alias(const Entry& e);
bool same_listing(const DirTable& a, const DirTable& b);
const ListingSearch* search_that_showed(const KeptFolder& folder, const std::string& dos_name,
                                        const Entry** shown);

}  // namespace dosfs
