/*
 * Creates a uniquely named directory with mkdtemp and removes it with everything inside on
 * destruction.
 */
#include "support/temporary_directory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace kv::testing {

namespace fs = std::filesystem;

TemporaryDirectory::TemporaryDirectory(std::string_view prefix)
{
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp rewrites the six X's in the buffer in place, so pattern must be writable and
    // afterwards holds the real path.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory()
{
    std::error_code ignored;
    // Owner rights are added back first so remove_all can enter a directory a test made
    // unreadable; errors are ignored since a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

}
