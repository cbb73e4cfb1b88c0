// The host settings of the environment (QVEL_*, listed in host.cpp) into pc::Settings:
// one table of readers, read in its order, so that a new setting is one row and one
// reader. A setting the run cannot go on without (a window that is neither, a scale of
// 0) ends it with one line and status 2; one that only changes a choice the DOS program
// has a way of its own for (the song's end, the volume) is named and passed over.
#pragma once

#include <span>
#include <string>

#include "platform/machine/machine.h"

namespace host_settings {

// The variable's value, "" when it is not set.
const char* env(const char* name);

// A reader takes the variable's value (null when it is not set) into the settings, and
// says on standard error what it refuses or passes over; false ends the run.
struct Row {
    const char* name;
    bool (*read)(const char* value, pc::Settings& s, const char* program);
};

// Each row's reader in turn; false at the first that ends the run.
bool read_rows(std::span<const Row> rows, pc::Settings& s, const char* program);

// Every host setting of the table.
bool read_all(pc::Settings& s, const char* program);

// For readers: a whole number from low to high, or not set (`value` stays); else one
// line naming the setting and false.
bool whole_number(const char* name, const char* value, unsigned long long low, unsigned long long high,
                  unsigned long long& out, const char* program);

}  // namespace host_settings
