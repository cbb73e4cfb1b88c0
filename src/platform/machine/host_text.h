// Text from outside (a host file name, a module's title) made fit for a title bar or a
// terminal: control characters (a name could carry escape sequences) and bytes that are
// no UTF-8 become '?'. Every room that names such text to the user goes through it.
#pragma once
#include <string>
#include <string_view>

namespace pc {

std::string printable(std::string_view text);

}  // namespace pc
