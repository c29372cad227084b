#pragma once

#include <string>
#include <string_view>

namespace kv::base {

// True for the code points of Unicode's White_Space property.
bool is_unicode_space(char32_t code_point);

// Removes Unicode white space at both ends and nothing else. Bytes that are not valid
// UTF-8 are never white space, so they stop the trimming.
std::string_view trim_view(std::string_view text);
std::string trim(std::string_view text);

}
