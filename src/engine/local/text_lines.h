#pragma once

#include <string_view>
#include <vector>

namespace kv::engine {

// Splits text into lines at line feeds, dropping a carriage return before a line feed; a final
// line feed ends the last line rather than starting an empty one. Views into text.
std::vector<std::string_view> split_lines(std::string_view text);

}
