/*
 * Tests the file helpers against a real temporary directory. The error texts are checked verbatim.
 * Atomic writes must leave no stray temporary file, must keep the existing mode, owner, symbolic
 * links and hard links, and must fall back to writing in place when the directory is read-only.
 * Reads and writes must refuse any path that is not a regular file, and reads must honour a size
 * limit. Several cases depend on the effective user, so they skip themselves or drop privileges in
 * a child process.
 */
#include "base/file.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temporary_directory.h"

namespace kv::base {
namespace {

namespace fs = std::filesystem;

class FileTest : public ::testing::Test {
protected:
    kv::testing::TemporaryDirectory directory_{"kv-file-test"};
    const fs::path dir_ = directory_.path();
};

// Returns the permission bits, including setuid, setgid and sticky, so that tests can compare them
// to octal literals.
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
    // With umask 022, a newly created file asked for 0666 ends up 0644. A file that already exists
    // keeps its own 0600 instead of taking the requested mode.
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
    // Exactly two entries remain, so the write left no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(FileTest, AtomicWriteGoesThroughASymbolicLink)
{
    fs::create_directory(dir_ / "elsewhere");
    auto target = dir_ / "elsewhere" / "servers.json";
    ASSERT_TRUE(write_whole_file(target, "old", 0600));
    auto link = dir_ / "servers.json";
    fs::create_symlink(target, link);
    // The write must land in the link's target. The link itself stays a link, the target keeps
    // mode 0600, and no temporary file is left beside the target.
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
    // Hands the file to uid and gid 65534. After the atomic write, owner, group and the 0640 mode
    // must all be unchanged.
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
    // A read-only file makes an unprivileged write fail with EACCES, and its content must stay
    // "[1]".
    ASSERT_TRUE(write_whole_file(path, "[1]", 0444));
    auto written = write_file_atomically(path, "[]", 0666);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Permission denied (os error 13)");
    EXPECT_EQ(read_whole_file(path).value(), "[1]");
}

TEST_F(FileTest, WritesBinaryContentExactly)
{
    // The content includes a NUL byte and a 0xff byte, so it checks that nothing is treated as a C
    // string or as text.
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
    // Both failures leave only the "taken" directory, so a failed attempt removes its temporary
    // file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    auto plain_over_directory = write_whole_file(dir_ / "taken", "[]", 0666);
    ASSERT_FALSE(plain_over_directory);
    EXPECT_EQ(plain_over_directory.error(), "Is a directory (os error 21)");
}

TEST_F(FileTest, OnlyRegularFilesAreReadOrWrittenAndNothingWaits)
{
    auto fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto socket_path = dir_ / "socket";
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    auto zero_link = dir_ / "zero-link";
    fs::create_symlink("/dev/zero", zero_link);
    struct Case {
        fs::path path;
        std::string error;
    } const cases[] = {
        {fifo, "일반 파일이 아닙니다 (FIFO): shown"},
        {"/dev/zero", "일반 파일이 아닙니다 (문자 장치): shown"},
        {zero_link, "일반 파일이 아닙니다 (문자 장치): shown"},
        {socket_path, "일반 파일이 아닙니다 (소켓): shown"},
        {dir_, "Is a directory (os error 21)"},
        {fs::path(dir_.string() + std::string("\0/x", 3)), "file name contained an unexpected NUL byte"},
    };
    // Reads pass "shown" as the display name, and that name, not the path, appears in the error.
    // The symbolic link to /dev/zero is followed and rejected as the device it points to. A path
    // with an embedded NUL is refused before any system call.
    for (const Case& c : cases) {
        auto read = read_whole_file(c.path, 1 << 20, "shown");
        ASSERT_FALSE(read) << c.path;
        EXPECT_EQ(read.error(), c.error) << c.path;
    }
    auto written = write_whole_file(fifo, "x", 0666);
    ASSERT_FALSE(written);
    // The write error names the path itself, because this write call takes no display name.
    EXPECT_EQ(written.error(), "일반 파일이 아닙니다 (FIFO): " + fifo.string());
    EXPECT_EQ(write_whole_file("/dev/null", "x", 0666).error(), "일반 파일이 아닙니다 (문자 장치): /dev/null");
    auto cut = fs::path((dir_ / "f").string() + std::string("\0x", 2));
    EXPECT_EQ(write_whole_file(cut, "x", 0666).error(), "file name contained an unexpected NUL byte");
    EXPECT_EQ(write_file_atomically(cut, "x", 0666).error(), "file name contained an unexpected NUL byte");
    // The NUL-cut name must not have created the prefix "f" in either write path.
    EXPECT_FALSE(fs::exists(dir_ / "f"));
    ::close(listener);
}

TEST_F(FileTest, ReadsStopAtTheLimit)
{
    auto path = dir_ / "big";
    ASSERT_TRUE(write_whole_file(path, std::string(1001, 'x'), 0666));
    // Reading 1001 bytes with a limit of 1000 fails. A limit equal to the file size succeeds, so
    // the limit is inclusive.
    EXPECT_EQ(read_whole_file(path, 1000, "big").error(), "파일이 너무 큽니다 (최대 1000 바이트): big");
    EXPECT_EQ(read_whole_file(path, 1001, "big").value().size(), 1001u);
}

TEST_F(FileTest, AHardLinkedFileIsWrittenInPlaceAndStaysLinked)
{
    auto path = dir_ / "servers.json";
    auto link = dir_ / "linked.json";
    ASSERT_TRUE(write_whole_file(path, "old content", 0640));
    fs::create_hard_link(path, link);
    // The file has a second hard link, so it is rewritten in place. Renaming a new file over it
    // would detach the link. The link count stays 2 and mode 0640 is kept.
    ASSERT_TRUE(write_file_atomically(path, "new", 0666));
    EXPECT_EQ(read_whole_file(link).value(), "new");
    EXPECT_EQ(fs::hard_link_count(path), 2u);
    EXPECT_EQ(permission_bits(path), 0640u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// Runs body in a child process under an unprivileged user (root passes every permission check).
int as_unprivileged_user(const std::function<int()>& body)
{
    // The child drops to uid and gid 65534 only when it runs as root, and exits with 100 if that
    // fails. Otherwise the body's return value becomes its exit status. The parent returns -1 when
    // the child did not exit normally, for example when it was killed by a signal.
    pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(FileTest, AFileInADirectoryThatMayNotBeWrittenIsWrittenInPlace)
{
    auto path = dir_ / "servers.json";
    ASSERT_TRUE(write_whole_file(path, "old content", 0666));
    // When run as root, the directory and file are handed to uid 65534 so that the dropped child
    // still owns the file it has to write.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    // In the 0555 directory no temporary file can be created. The existing file must still be
    // written in place, or the body returns 1. Creating a new file there must fail, or the body
    // returns 2.
    int status = as_unprivileged_user([&] {
        auto written = write_file_atomically(path, "new", 0666);
        if (!written)
            return 1;
        return write_file_atomically(dir_ / "other.json", "x", 0666) ? 2 : 0;
    });
    chmod(dir_.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_whole_file(path).value(), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileTest, LeftoverTemporaryFilesOfOneFileAreRemoved)
{
    const char* names[] = {".servers.json.123-0.tmp", ".servers.json.9-17.tmp", ".servers.json.x-1.tmp",
        ".prefs.json.123-0.tmp", "servers.json", ".servers.json.lock"};
    for (const char* name : names)
        ASSERT_TRUE(write_whole_file(dir_ / name, "x", 0666));
    // Only names of the form .servers.json.<digits>-<digits>.tmp are removed. The non-numeric
    // "x-1" name, another file's temporary, the lock file and the target itself all survive.
    remove_temporary_files(dir_ / "servers.json");
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{".servers.json.x-1.tmp", ".prefs.json.123-0.tmp", "servers.json", ".servers.json.lock"}));
}

}
}
