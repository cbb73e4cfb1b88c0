// The folder tables kept between listings. A folder's table of names is kept while its
// mtime stays the same; a folder changed in the last two seconds is read afresh each
// time, since a coarse mtime could not show a second change within it. The tables kept
// are bounded by their size, the folder used least lately forgotten first, and so are
// the tables of unfinished searches (a program may leave one in every folder it lists):
// a search whose table was let go goes on after the DOS name it came to, in the folder
// as it is then, as DOS went on from its place in the folder. Out of memory for a
// folder's table the folder is not listed, and one line says so.
#include "platform/dos/folder_tables.h"

#include <malloc.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <new>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs_state.h"
#include "platform/dos/dos_paths.h"

namespace dosfs {

namespace {

// A search lets go of its table so that forgetting the folder frees it: it goes on later
// from the folder as it is then, after the DOS name it came to, as DOS went on from its
// place in the folder.
void release_table(Search& search) {
    if (!search.table) return;
    size_t dot_count = search.dots ? 2 : 0;
    search.resume_after.clear();
    if (search.position > dot_count) {
        const DirTable& table = *search.table;
        search.resume_after = table.entries[table.in_dos_order[search.position - dot_count - 1]].dos();
    }
    search.table.reset();
    search.look_ahead = {};
}

// What a listing leaves behind when its tables go: whether the folder read again would
// list the same (it is unchanged since every search of the listing read it).
void remember_forgotten(const FolderKey& key, const std::vector<ListingSearch>& passes, bool cut) {
    if (passes.empty()) return;
    State& s = state();
    Forgotten gone;
    gone.mtime = passes.front().mtime;
    gone.sure = !cut && std::all_of(passes.begin(), passes.end(), [&](const ListingSearch& p) {
        return p.settled && p.mtime.tv_sec == gone.mtime.tv_sec && p.mtime.tv_nsec == gone.mtime.tv_nsec;
    });
    if (s.forgotten.size() >= MAX_FORGOTTEN && !s.forgotten.count(key)) s.forgotten.erase(s.forgotten.begin());
    s.forgotten[key] = gone;
}

void forget_folder(std::map<FolderKey, KeptFolder>::iterator folder) {
    State& s = state();
    for (Search& search : s.searches)
        if (search.table && folder->second.holds(search.table)) release_table(search);
    remember_forgotten(folder->first, folder->second.passes, folder->second.passes_cut);
    s.cache_bytes -= folder->second.bytes();
    s.cache.erase(folder);
}

}  // namespace

// What was freed goes back to the system: a big table leaves holes that the next, of
// another size, may not fit.
void give_back_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {

// The folders used least lately are forgotten while the tables kept, and `coming` bytes
// of a table being made, pass their bound; never `keep`. Searches that listed from a
// table forgotten let go of it, and so do those that list from a table no folder keeps
// any more (the folder changed since) when the tables pass their bound.
void keep_within_bound(const FolderKey& keep, size_t coming = 0) {
    State& s = state();
    bool forgot = false;
    while (s.cache_bytes + coming > MAX_LISTED_BYTES) {
        auto oldest = s.cache.end();
        for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
            if (it->first == keep) continue;
            if (oldest == s.cache.end() || it->second.last_use < oldest->second.last_use) oldest = it;
        }
        if (oldest == s.cache.end()) break;
        forget_folder(oldest);
        forgot = true;
    }
    size_t held_by_searches_only = 0;
    auto kept = [&](const TablePtr& table) {
        return std::any_of(s.cache.begin(), s.cache.end(), [&](const auto& folder) { return folder.second.holds(table); });
    };
    for (const Search& search : s.searches)
        if (search.table && !kept(search.table)) held_by_searches_only += search.table->bytes();
    if (held_by_searches_only > 0 && s.cache_bytes + coming + held_by_searches_only > MAX_LISTED_BYTES) {
        for (Search& search : s.searches)
            if (search.table && !kept(search.table)) release_table(search);
        forgot = true;
    }
    if (forgot) give_back_memory();
}

void drop_stale_stats(KeptFolder& folder) {
    if (!folder.stats || folder.stats_serve_listing || stats_fresh(folder.stats)) return;
    State& s = state();
    s.cache_bytes -= folder.bytes();
    folder.stats.reset();
    s.cache_bytes += folder.bytes();
}

}  // namespace

TablePtr folder_table(const std::string& host_dir, FolderKey* folder_key) {
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    State& s = state();
    auto key = std::make_pair(st.st_dev, st.st_ino);
    if (folder_key) *folder_key = key;
    auto it = s.cache.find(key);
    if (it != s.cache.end() && it->second.settled && ns_of(it->second.mtime) == ns_of(st.st_mtim)) {
        it->second.last_use = ++s.use_count;
        drop_stale_stats(it->second);
        return it->second.table;
    }
    // A folder that changed lately is read again at each search; while its stats serve the
    // listing under way, they serve the table read again too when it is the same.
    TablePtr serving_table;
    FolderStatsPtr serving_stats;
    if (it != s.cache.end() && it->second.stats_serve_listing && it->second.stats &&
        ns_of(it->second.mtime) == ns_of(st.st_mtim)) {
        serving_table = it->second.table;
        serving_stats = it->second.stats;
    }
    std::shared_ptr<FolderStats> stats;
    TablePtr table = read_ahead_table(host_dir, st, stats);
    if (!table) {
        try {
            table = read_folder(
                host_dir, &stats, [&](size_t coming) { keep_within_bound(key, coming); }, !serving_stats);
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
    KeptFolder& cached = s.cache[key];
    s.cache_bytes -= cached.bytes();
    cached.mtime = st.st_mtim;
    cached.settled = settled;
    cached.last_use = ++s.use_count;
    cached.table = table;
    cached.stats_serve_listing = cached.stats_serve_listing || stats;
    if (stats) cached.stats = std::move(stats);
    else if (serving_stats && same_listing(*serving_table, *table)) cached.stats = std::move(serving_stats);
    else cached.stats.reset();
    s.cache_bytes += cached.bytes();
    keep_within_bound(key);
    if (table->entries.size() >= AHEAD_FROM_ENTRIES) give_back_memory();   // what making it took
    return table;
}

// Find first's search taken into its folder's listing, of which a search asking again
// for what one of the listing asked begins the next; `table` becomes the listing's own
// when the folder, read afresh, was found as it was. What was looked at while the folder
// was read, when it serves this search.
FolderStatsPtr join_listing(const FolderKey& key, TablePtr& table, const FcbName& wanted, uint8_t mask) {
    State& s = state();
    FolderStatsPtr stats;
    auto folder = s.cache.find(key);
    if (folder == s.cache.end()) return stats;
    KeptFolder& cached = folder->second;
    s.cache_bytes -= cached.bytes();
    auto& passes = cached.passes;
    bool again = std::any_of(passes.begin(), passes.end(), [&](const ListingSearch& p) {
        return p.pattern == wanted && p.mask == mask;
    });
    if (again || passes.size() >= MAX_LISTING_SEARCHES) {
        passes.clear();
        cached.passes_cut = false;
    }
    if (passes.empty()) {   // a listing begins
        cached.stats_serve_listing = stats_fresh(cached.stats);
        if (!cached.stats_serve_listing) cached.stats.reset();
    }
    // A folder read afresh as it changed lately, and found as it was: one table for both.
    if (!passes.empty() && passes.back().table != table && cached.table == table &&
        same_listing(*passes.back().table, *table)) {
        table = passes.back().table;
        cached.table = table;
    }
    passes.push_back({table, wanted, mask, cached.mtime, cached.settled});
    // A folder changing under every search of a listing could hold a table for each:
    // the earliest go first, and the names they showed are no longer trusted.
    while (passes.size() > 1 && cached.listing_bytes() > MAX_LISTED_BYTES / 2) {
        passes.erase(passes.begin());
        cached.passes_cut = true;
    }
    if (cached.table == table && cached.stats_serve_listing) stats = cached.stats;
    s.cache_bytes += cached.bytes();
    s.forgotten.erase(key);
    return stats;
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
const ListingSearch* search_that_showed(const KeptFolder& folder, const std::string& dos_name,
                                        const Entry** shown) {
    FcbName fcb = fcb_form(dos_name);
    const ListingSearch* read = nullptr;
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

size_t folder_table_bytes() { return state().cache_bytes; }

// By the folder's last listing alone: no file is looked at and nothing is said, since
// what the host shows around the screen must not change what the program meets.
namespace {

const KeptFolder* last_listing(const std::string& host_dir) {
    struct stat st;
    if (stat(host_dir.c_str(), &st) != 0) return nullptr;
    auto folder = state().cache.find({st.st_dev, st.st_ino});
    return folder != state().cache.end() && !folder->second.passes.empty() ? &folder->second : nullptr;
}

}  // namespace

std::optional<ListedEntry> listed_entry(const std::string& host_dir, const std::string& dos_name) {
    const KeptFolder* listing = last_listing(host_dir);
    const Entry* e = nullptr;
    if (!listing || !search_that_showed(*listing, upper(dos_name), &e) || !e) return std::nullopt;
    return ListedEntry{std::string(e->host), e->is_dir};
}

// One pass over the entries, whatever the number of patterns: a big folder's table is
// megabytes.
size_t listed_count(const std::string& host_dir, const std::vector<std::string>& patterns) {
    const KeptFolder* listing = last_listing(host_dir);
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
