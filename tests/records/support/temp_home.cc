/*
 * Gives each test a fresh HOME. SetUp saves the current HOME, set or not, creates a directory from
 * a /tmp pattern and points HOME at it. TearDown restores or unsets HOME and deletes the
 * directory. The helpers write and read files in the data directory beneath that home.
 */
#include "support/temp_home.h"

#include <algorithm>
#include <cstdlib>

#include "base/file.h"

namespace kv::testing {

namespace fs = std::filesystem;

void TempHome::SetUp()
{
    const char* home = std::getenv("HOME");
    had_home_ = home != nullptr;
    saved_home_ = home ? home : "";
    char pattern[] = "/tmp/kv-home-XXXXXX";
    home_ = mkdtemp(pattern);
    setenv("HOME", home_.c_str(), 1);
}

void TempHome::TearDown()
{
    if (had_home_)
        setenv("HOME", saved_home_.c_str(), 1);
    else
        unsetenv("HOME");
    std::error_code ignored;
    // Owner access is added back first so remove_all can enter the directory even if its
    // permissions were narrowed. Errors are ignored.
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(home_, ignored);
}

fs::path TempHome::data_dir() const
{
    return home_ / "Library" / "Application Support" / "com.kestravine.app";
}

void TempHome::write_data_file(std::string_view name, std::string_view content) const
{
    fs::create_directories(data_dir());
    // Creates the data directory first, since tests write files before any load would create it.
    ASSERT_TRUE(base::write_whole_file(data_file(name), content, 0666));
}

std::string TempHome::read_data_file(std::string_view name) const
{
    // An unreadable file yields "<missing>", so a comparison fails with a readable value instead
    // of throwing.
    return base::read_whole_file(data_file(name)).value_or("<missing>");
}

std::vector<fs::path> json_suite_files(std::string_view prefix)
{
    fs::path dir = fs::path(KV_SOURCE_DIR) / "../shared/testdata/jsontestsuite/test_parsing";
    std::vector<fs::path> files;
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}
