/*
 * Finds the home directory from HOME, then from the user database entry looked up with getpwuid_r,
 * and fails only when both give nothing.
 */
#include "base/home_directory.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace kv::base {

namespace {

std::string user_database_home()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when no size is given, and 16384 bytes are used instead.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, a missing entry or a null pw_dir all give an empty string, which leads to
    // the error.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

}

Result<std::filesystem::path> home_directory()
{
    const char* variable = std::getenv("HOME");
    std::string home = variable ? variable : "";
    if (home.empty())
        home = user_database_home();
    if (home.empty())
        return fail("home directory not found");
    return std::filesystem::path(home);
}

}
