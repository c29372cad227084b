#pragma once

#include <filesystem>

#include "base/result.h"

namespace kv::base {

// The user's home directory, looked up in one order for every caller: the HOME variable when it
// is set and not empty, else the user database's entry for the process's real user id, else the
// error "home directory not found". Never the working directory.
Result<std::filesystem::path> home_directory();

}
