// DOS names: 8.3 rules, aliases for host names, wildcard matching (dos_names.cpp).
// Pure functions: the paths and folder tables (dos_paths.cpp, folder_reading.cpp) and the tests use them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dosnames {

using FcbName = std::array<char, 11>;   // name and extension fields, blank-filled

char upper(char c);
std::string upper(std::string_view s);
bool is_valid_83(std::string_view name);
// The FCB form of a name or a pattern ("*.MOD" -> "????????MOD"); "." and ".." as they are.
FcbName fcb_form(std::string_view name);
bool fcb_match(const FcbName& pattern, const FcbName& name);
// A DOS name without an allocation: 8.3 is 12 bytes at most.
struct ShortName {
    std::array<char, 12> chars{};
    uint8_t size = 0;
    std::string_view view() const { return {chars.data(), size}; }
};

// The DOS name of each host name of one folder, given in the host's byte order; "" for a
// name that gets none (every alias number taken).
std::vector<ShortName> short_names_of(const std::vector<std::string_view>& hosts);

}  // namespace dosnames
