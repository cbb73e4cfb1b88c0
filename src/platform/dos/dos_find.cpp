// Find first and find next, and the search slots that hold their place.
//
// INT 21h functions served, under the names of the C library the program called them by:
//   4Eh  find first              dos_findfirst  wildcards in the last component, attribute mask
//   4Fh  find next               dos_findnext   the search handle lives in the find data
//
// "." and ".." first in a subdirectory, then the entries by DOS name. Attributes:
// FA_DIREC for a folder, FA_ARCH for a file, plus FA_RDONLY when the user could not write
// it (or nobody could: root sees a mode 444 file as read-only too). Sizes stop at 4 GB - 1.
// A search for the volume label alone finds nothing. Searches are never closed: a find
// first takes a free slot, else the oldest search's.
// The folder a find first opens is the one the window's title names (machine/events.h).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/dos_fs.h"
#include "platform/dos/dos_fs_state.h"
#include "platform/dos/dos_paths.h"
#include "platform/dos/folder_tables.h"
#include "platform/dos/look_ahead.h"
#include "platform/machine/events.h"

namespace dosfs {

namespace {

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

// A search whose table was let go takes the folder's table as it is now and goes on
// after the DOS name it came to, as DOS went on from its place in the folder; false when
// the folder is no longer there to read.
bool take_table_again(Search& search, size_t dot_count) {
    TablePtr table = folder_table(search.host_dir);
    if (!table) return false;
    if (search.position > dot_count) {
        const auto& order = table->in_dos_order;
        auto next = std::upper_bound(order.begin(), order.end(), std::string_view(search.resume_after),
                                     [&](std::string_view d, uint32_t i) { return d < table->entries[i].dos(); });
        search.position = dot_count + size_t(next - order.begin());
    }
    search.table = std::move(table);
    return true;
}

int search_next(Search& search, DosFindData* found) {
    size_t dot_count = search.dots ? 2 : 0;
    if (!search.table && !take_table_again(search, dot_count)) {
        search = Search{};
        return -1;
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
        EntryStat stat = entry_stat(search, position - dot_count);
        if (!stat.exists || !attributes_pass(stat.attrib, search.mask)) continue;
        fill_found(found, e.dos(), stat.attrib, stat.size, search.handle);
        return 0;
    }
    search = Search{};   // finished: the slot is free again and its handle dead
    return -1;
}

std::function<void(const std::string&)> find_first_hook;

// A pattern's folder part ("." when it has none) and its name part.
std::pair<std::string, std::string_view> split_pattern(std::string_view p) {
    size_t cut = p.find_last_of("\\/");
    if (cut != std::string_view::npos) return {std::string(p.substr(0, cut + 1)), p.substr(cut + 1)};
    if (p.size() >= 2 && p[1] == ':') return {std::string(p.substr(0, 2)), p.substr(2)};
    return {".", p};
}

// A free search slot, else the oldest search's, cleared and under a new handle.
Search& take_slot(State& s) {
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
    return search;
}

int find_first(const char* pattern, DosFindData* found, int attrib) {
    if (!pattern || !found) return -1;
    if (attrib == FA_LABEL) return -1;   // the volume label alone was asked for: host folders have none
    auto [dir_part, name] = split_pattern(pattern);
    if (name.empty()) return -1;
    auto dir = resolve(dir_part, false);
    if (!dir || !dir->is_dir) return -1;
    std::string host_dir = host_of(*dir);
    // Without the right to search it a folder's names could be read but none of its files.
    if (faccessat(AT_FDCWD, host_dir.c_str(), R_OK | X_OK, AT_EACCESS) != 0) return -1;
    FolderKey key;
    TablePtr table = folder_table(host_dir, &key);
    if (!table) return -1;

    State& s = state();
    FcbName wanted = fcb_form(name);
    FolderStatsPtr stats = join_listing(key, table, wanted, uint8_t(attrib));
    note_listed(*dir);
    s.last_refusal.clear();
    Search& search = take_slot(s);
    search.table = std::move(table);
    search.look_ahead.from_reading = std::move(stats);
    search.look_ahead.from_reading_used_ns = monotonic_ns();
    search.host_dir = host_dir;
    search.folder = FolderFd(host_dir);
    if (search.folder.get() < 0) {
        search = Search{};
        return -1;
    }
    search.credentials = credentials_for(search.folder.get());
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

}  // namespace dosfs

using dosfs::find_first;
using dosfs::MAX_SEARCHES;
using dosfs::out_of_memory;
using dosfs::Search;
using dosfs::search_next;
using dosfs::state;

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
