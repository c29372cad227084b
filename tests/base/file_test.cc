#include "base/file.h"

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace kv::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kv-file-test-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

mode_t permission_bits(const fs::path& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST_F(FileTest, OsErrorTextNamesDescriptionAndNumber)
{
    EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
    auto missing = read_whole_file(dir_ / "missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    auto directory = read_whole_file(dir_);
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error(), "Is a directory (os error 21)");
}

TEST_F(FileTest, AtomicWriteReplacesWholeFileWithModeAndLeavesNoTemporary)
{
    mode_t old_mask = umask(022);
    auto created = dir_ / "servers.json";
    ASSERT_TRUE(write_file_atomically(created, "[1]", 0666));
    auto narrowed = dir_ / "prefs.json";
    ASSERT_TRUE(write_whole_file(narrowed, std::string(100000, 'x'), 0600));
    ASSERT_TRUE(write_file_atomically(narrowed, "[]", 0666));
    umask(old_mask);
    EXPECT_EQ(read_whole_file(created).value(), "[1]");
    EXPECT_EQ(permission_bits(created), 0644u);
    EXPECT_EQ(read_whole_file(narrowed).value(), "[]");
    EXPECT_EQ(permission_bits(narrowed), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(FileTest, AtomicWriteGoesThroughASymbolicLink)
{
    fs::create_directory(dir_ / "elsewhere");
    auto target = dir_ / "elsewhere" / "servers.json";
    ASSERT_TRUE(write_whole_file(target, "old", 0600));
    auto link = dir_ / "servers.json";
    fs::create_symlink(target, link);
    ASSERT_TRUE(write_file_atomically(link, "new", 0666));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_whole_file(target).value(), "new");
    EXPECT_EQ(permission_bits(target), 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "elsewhere"), fs::directory_iterator()), 1);
}

TEST_F(FileTest, AtomicWriteKeepsTheOwnerWhereThePrivilegeAllows)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may keep another user's ownership";
    auto path = dir_ / "servers.json";
    ASSERT_TRUE(write_whole_file(path, "[1]", 0640));
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(write_file_atomically(path, "[]", 0666));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileTest, AtomicWriteRefusesAFileThatMayNotBeWritten)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    auto path = dir_ / "servers.json";
    ASSERT_TRUE(write_whole_file(path, "[1]", 0444));
    auto written = write_file_atomically(path, "[]", 0666);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_whole_file(path).value(), "[1]");
}

TEST_F(FileTest, WritesBinaryContentExactly)
{
    std::string bytes("a\0b\xff\n", 5);
    auto path = dir_ / "bytes";
    ASSERT_TRUE(write_whole_file(path, bytes, 0666));
    EXPECT_EQ(read_whole_file(path).value(), bytes);
    ASSERT_TRUE(write_file_atomically(path, bytes + bytes, 0666));
    EXPECT_EQ(read_whole_file(path).value(), bytes + bytes);
}

TEST_F(FileTest, FailuresCarryTheOsErrorText)
{
    auto into_missing_directory = write_file_atomically(dir_ / "nope" / "f.json", "[]", 0666);
    ASSERT_FALSE(into_missing_directory);
    EXPECT_EQ(into_missing_directory.error(), "No such file or directory (os error 2)");
    fs::create_directory(dir_ / "taken");
    auto over_directory = write_file_atomically(dir_ / "taken", "[]", 0666);
    ASSERT_FALSE(over_directory);
    EXPECT_EQ(over_directory.error(), "Is a directory (os error 21)");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    auto plain_over_directory = write_whole_file(dir_ / "taken", "[]", 0666);
    ASSERT_FALSE(plain_over_directory);
    EXPECT_EQ(plain_over_directory.error(), "Is a directory (os error 21)");
}

}
}
