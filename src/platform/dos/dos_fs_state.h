// The DOS drives' part of the machine: drives, current directories, the folder tables
// and the searches. Private to dos/.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_fs.h"
#include "platform/dos/folder_tables.h"
#include "platform/dos/look_ahead.h"
#include "platform/machine/machine_state.h"

namespace dosfs {

constexpr int DRIVE_COUNT = 26;
constexpr int DRIVE_C = 2;
constexpr int DRIVE_D = 3;
constexpr size_t MAX_CURDIR_CHARS = 63;   // 47h fills 64 bytes, the NUL included
constexpr int MAX_SEARCHES = 16;          // searches are never closed: the oldest makes room
constexpr uint32_t SEARCH_SLOT_BITS = 4;
static_assert((1 << SEARCH_SLOT_BITS) == MAX_SEARCHES);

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

// A search slot: one find first and the find nexts after it.
struct Search {
    uint32_t handle = 0;                 // 0: free
    uint64_t started = 0;
    TablePtr table;
    FolderFd folder;
    Credentials credentials;
    bool dots = false;                   // "." and ".." come first in a subdirectory
    FcbName pattern{};
    uint8_t mask = 0;
    size_t position = 0;
    std::string host_dir;
    std::string resume_after;            // the DOS name it came to when it let go of its table
    SearchLookAhead look_ahead;
};

struct State {
    std::array<Drive, DRIVE_COUNT> drives;
    std::array<Drive, DRIVE_COUNT> at_start;   // as init and mount left them, for a reset
    std::string program_folder;             // backs the start folder for opening files
    int current = DRIVE_C;
    std::map<FolderKey, KeptFolder> cache;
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

inline State& state() { return *pc::machine().dos; }

}  // namespace dosfs
