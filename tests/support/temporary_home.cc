/*
 * TemporaryHome creates a directory and points HOME at it. TempHome holds one per test and gives
 * paths to the data directory under that HOME.
 */
#include "support/temporary_home.h"

#include "base/file.h"

namespace kv::testing {

namespace fs = std::filesystem;

// Members initialise in declaration order, so the directory exists before HOME names it.
// Destruction runs the other way, restoring HOME before the directory is removed.
TemporaryHome::TemporaryHome()
    : directory_("kv-home")
    , home_("HOME", directory_.path().string())
{
}

void TempHome::SetUp()
{
    // A new home for every test; home_ keeps the path for the test body.
    home_guard_.emplace();
    home_ = home_guard_->path();
}

void TempHome::TearDown()
{
    home_guard_.reset();
}

fs::path TempHome::data_dir() const
{
    return home_ / "Library" / "Application Support" / "com.kestravine.app";
}

void TempHome::write_data_file(std::string_view name, std::string_view content) const
{
    fs::create_directories(data_dir());
    // ASSERT_TRUE in a void helper returns only from this helper, not from the calling test.
    ASSERT_TRUE(base::write_whole_file(data_file(name), content, 0666));
}

std::string TempHome::read_data_file(std::string_view name) const
{
    // A missing or unreadable file reads as the marker text, so comparisons fail visibly instead
    // of matching an empty text.
    return base::read_whole_file(data_file(name)).value_or("<missing>");
}

}
