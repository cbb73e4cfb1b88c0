// The input script: commands carried out as machine time passes (see README).
//   wait MS | key K | down K | up K | type TEXT | mouse X Y | click B | press B |
//   release B | shot FILE | frame FILE | hold MS (the machine stands still,
//   for window tests) | stats (the counters on standard error) | drop PATH[|PATH...] (files
//   dropped on the window together)
// K may be a host key (pause, play, volumeup, volumedown, mute): it acts as it goes down.
// While the machine stands still (Pause) the script's time runs on, so that its next key
// can end the hold.
#pragma once
#include <cstdint>
#include <string>

namespace script {

// Parses the text; on a fault nothing is loaded and `error` names the command.
bool load(const std::string& text, std::string& error);
void clear();
// Carries out every command whose time has come; true when there was one.
bool run_due(uint64_t now_us);
// The time of the next command, or UINT64_MAX when none is left.
uint64_t next_due_us();
// True once every command has run and the last wait is over.
bool finished(uint64_t now_us);

}  // namespace script
