/*
 * Joins paths as text: ("a","b") and ("a/","b") give "a/b", ("","b") gives "b", and ("a","/b")
 * gives "/b".
 */
#include "base/path.h"

#include <fmt/format.h>

namespace kv::base {

std::string join_path(std::string_view base, std::string_view relative)
{
    if (relative.starts_with('/'))
        return std::string(relative);
    if (base.empty() || base.ends_with('/'))
        return fmt::format("{}{}", base, relative);
    return fmt::format("{}/{}", base, relative);
}

}
