/*
 * Tests temporary files created inside a given directory. Each file gets a fresh private name and
 * mode 0600. Dropping an uncommitted file removes it, and remove() does the same at once. Commit
 * renames the file over a target and stops the file from being removed. A failed commit keeps the
 * file so that dropping it still cleans up.
 */
#include "base/temporary_file.h"

#include <regex>
#include <set>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/temporary_directory.h"
#include "support/text_file.h"

namespace kv::base {
namespace {

namespace fs = std::filesystem;

class TemporaryFileTest : public ::testing::Test {
protected:
    // Names are "kv-" followed by a random piece and ".part".
    Result<TemporaryFile> create() { return TemporaryFile::create(directory_.path(), "kv-", ".part"); }
    size_t entries() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(directory_.path()), fs::directory_iterator()));
    }

    testing::TemporaryDirectory directory_{"kv-temporary-file"};
};

TEST_F(TemporaryFileTest, PrivateFreshNamesRemovedUnlessCommitted)
{
    std::set<fs::path> names;
    for (int i = 0; i < 20; ++i) {
        auto file = create();
        ASSERT_TRUE(file) << file.error();
        std::string name = file->path().filename().string();
        // The random piece is exactly 16 lowercase hex digits. Together with the set of 20 paths,
        // this checks that the names are fresh.
        EXPECT_TRUE(std::regex_match(name, std::regex("kv-[0-9a-f]{16}\\.part"))) << name;
        EXPECT_EQ(file->path().parent_path(), directory_.path());
        struct stat info {};
        ASSERT_EQ(::lstat(file->path().c_str(), &info), 0);
        // lstat checks the created entry itself, which must be private to its owner.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        names.insert(file->path());
    }
    EXPECT_EQ(names.size(), 20u);
    // Each file goes out of scope at the end of its loop iteration, and the directory is then
    // empty, so dropping a file deletes it.
    EXPECT_EQ(entries(), 0u) << "every dropped file is removed";

    auto removed = create();
    ASSERT_TRUE(removed);
    fs::path path = removed->path();
    removed->remove();
    EXPECT_FALSE(fs::exists(path));
    // After remove() the path is cleared, which marks the file as gone.
    EXPECT_TRUE(removed->path().empty());
}

TEST_F(TemporaryFileTest, CommitRenamesOverTheTargetAndKeepsIt)
{
    fs::path target = directory_.path() / "target.txt";
    testing::write_text_file(target, "old");
    {
        auto file = create();
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->write("new "));
        ASSERT_TRUE(file->write("content"));
        // The commit replaces the existing target. Its cleared path means the file's destruction
        // at the end of the block leaves the target in place.
        ASSERT_TRUE(file->commit(target));
        EXPECT_TRUE(file->path().empty());
    }
    EXPECT_EQ(testing::read_text_file(target), "new content");
    // The only entry left is the target, so the commit left no temporary file.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(TemporaryFileTest, AFailedCommitLeavesTheFileToBeRemoved)
{
    {
        auto file = create();
        ASSERT_TRUE(file);
        auto committed = file->commit(directory_.path() / "missing" / "target.txt");
        ASSERT_FALSE(committed);
        EXPECT_EQ(committed.error(), "No such file or directory (os error 2)");
        // The failed rename leaves the temporary file on disk until the object is dropped. The
        // directory is empty after the block ends.
        EXPECT_TRUE(fs::exists(file->path()));
    }
    EXPECT_EQ(entries(), 0u);
}

TEST_F(TemporaryFileTest, AMissingDirectoryReportsTheSystemText)
{
    // Creating a file in a missing directory reports the system error text, the same as the other
    // file helpers.
    auto file = TemporaryFile::create(directory_.path() / "missing", "kv-", "");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "No such file or directory (os error 2)");
}

}
}
