#pragma once

#include <string>
#include <string_view>

namespace kv::base {

// base and relative with one "/" between them (none added when base already ends in one),
// not normalised; a relative path that is absolute replaces base.
std::string join_path(std::string_view base, std::string_view relative);

}
