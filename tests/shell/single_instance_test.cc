/*
 * Tests cover the single-instance mechanism in three parts. The first is the byte message a second
 * launch sends: working directory, two NULs, then NUL-separated arguments, all checked as UTF-8.
 * The second is the socket name and the choice of a private directory for it. The third is
 * SingleInstance::start, which listens on a Unix socket, hands its launch to the one already
 * listening, or runs without listening when binding fails. Received gathers launches delivered on
 * the listener's thread under a mutex and condition variable, so a test can wait with a timeout.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "base/utf8.h"
#include "shell/single_instance.h"
#include "shell/single_instance_message.h"
#include "support/temporary_directory.h"

namespace kv::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(SecondLaunchMessage, HasTheDirectoryThenTwoNulsThenTheArguments)
{
    SecondLaunch launch{"/home/a", {"/usr/bin/kestravine", "--flag", "x y"}};
    std::string bytes = encode_second_launch(launch);
    // The length is given explicitly because the literal holds NULs: 7 + 2 + 19 + 1 + 6 + 1 + 3 =
    // 39 bytes.
    EXPECT_EQ(bytes, std::string("/home/a\0\0/usr/bin/kestravine\0--flag\0x y", 39));
    auto decoded = decode_second_launch(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->working_directory, "/home/a");
    EXPECT_EQ(decoded->arguments, launch.arguments);
}

TEST(SecondLaunchMessage, DecodesEdgeForms)
{
    struct Case {
        std::string bytes;
        bool valid;
        std::string directory;
        std::vector<std::string> arguments;
    };
    // Only the first NUL pair splits the directory from the arguments, and invalid UTF-8 in either
    // part makes the whole message invalid.
    const Case cases[] = {
        // An unknown working directory is sent empty.
        {std::string("\0\0/bin/k", 8), true, "", {"/bin/k"}},
        // Only the first NUL pair separates; later empty arguments survive.
        {std::string("/d\0\0a\0\0b", 8), true, "/d", {"a", "", "b"}},
        {std::string("/d\0\0", 4), true, "/d", {""}},
        {"no separator", false, "", {}},
        {std::string("/d\0\0\xff\xfe", 6), false, "", {}},
        {std::string("/d\xc3\0\0a", 6), false, "", {}},
    };
    for (const Case& c : cases) {
        auto decoded = decode_second_launch(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.valid) << ::testing::PrintToString(c.bytes);
        if (decoded) {
            EXPECT_EQ(decoded->working_directory, c.directory);
            EXPECT_EQ(decoded->arguments, c.arguments);
        }
    }
}

TEST(SecondLaunchMessage, RejectsOverlongAndSurrogateUtf8)
{
    EXPECT_TRUE(base::is_valid_utf8("키스트라바인 ✓ 😀"));
    EXPECT_FALSE(base::is_valid_utf8("\xc0\xaf"));         // overlong '/'
    EXPECT_FALSE(base::is_valid_utf8("\xed\xa0\x80"));     // surrogate
    EXPECT_FALSE(base::is_valid_utf8("\xf4\x90\x80\x80")); // past U+10FFFF
}

TEST(SingleInstanceSocket, NameAndPrivateDirectory)
{
    // Dots and dashes become underscores, and "_si.sock" is appended. An absolute runtime
    // directory is used as given. A null, empty or relative one falls back to
    // /tmp/kestravine-<uid>.
    EXPECT_EQ(single_instance_socket_name("com.kestravine.app"), "com_kestravine_app_si.sock");
    EXPECT_EQ(single_instance_socket_name("a-b.c"), "a_b_c_si.sock");
    EXPECT_EQ(single_instance_directory("/run/user/1000", 1000), "/run/user/1000");
    EXPECT_EQ(single_instance_directory(nullptr, 1000), "/tmp/kestravine-1000");
    EXPECT_EQ(single_instance_directory("", 7), "/tmp/kestravine-7");
    EXPECT_EQ(single_instance_directory("relative", 7), "/tmp/kestravine-7");
}

class TempDir : public ::testing::Test {
protected:
    ::kv::testing::TemporaryDirectory directory{"kv-shell-test"};
    // Declared after directory, so it is initialized from an already existing temporary directory.
    fs::path root = directory.path();
};

using PrivateDirectory = TempDir;

TEST_F(PrivateDirectory, IsCreatedWithMode0700)
{
    fs::path dir = root / "kestravine-1";
    // The directory does not exist yet. Only its permission bits are compared, so file-type bits
    // in st_mode do not matter.
    ASSERT_TRUE(ensure_private_directory(dir, geteuid()).has_value());
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Four refusals are expected: group or other permission bits, a symlink even when its target is
// private, a regular file, and an owner other than the given uid.
TEST_F(PrivateDirectory, RefusesWhatOthersCouldReach)
{
    fs::path open_dir = root / "open";
    fs::create_directory(open_dir);
    chmod(open_dir.c_str(), 0755);
    fs::path link = root / "link";
    fs::path target = root / "target";
    fs::create_directory(target);
    chmod(target.c_str(), 0700);
    fs::create_directory_symlink(target, link);
    fs::path file = root / "file";
    std::ofstream(file) << "x";

    EXPECT_EQ(ensure_private_directory(open_dir, geteuid()).error(),
        open_dir.string() + " is open to other users");
    EXPECT_EQ(ensure_private_directory(link, geteuid()).error(),
        link.string() + " is not a directory");
    EXPECT_EQ(ensure_private_directory(file, geteuid()).error(),
        file.string() + " is not a directory");
    EXPECT_EQ(ensure_private_directory(target, geteuid() + 1).error(),
        target.string() + " belongs to another user");
}

TEST_F(PrivateDirectory, ARuntimeDirectoryOpenToOthersFallsBackToThePrivateTemporaryOne)
{
    fs::path open_dir = root / "run-open";
    fs::create_directory(open_dir);
    chmod(open_dir.c_str(), 0755);
    fs::path private_dir = root / "run-private";
    fs::create_directory(private_dir);
    chmod(private_dir.c_str(), 0700);
    // A private runtime directory is kept. One with mode 0755 is passed over for the per-uid
    // folder under /tmp.
    EXPECT_EQ(private_single_instance_directory(private_dir.c_str(), geteuid()), private_dir.string());
    EXPECT_EQ(private_single_instance_directory(open_dir.c_str(), geteuid()),
        fmt::format("/tmp/kestravine-{}", geteuid()));
}

// Another account took /tmp/kestravine-{uid} (a made-up uid, so that no real user's folder is
// touched): the data directory's private folder serves.
TEST_F(PrivateDirectory, ATakenTemporaryFolderFallsBackToTheDataDirectory)
{
    // chown to another account fails without root, so the test skips rather than fails.
    if (geteuid() != 0)
        GTEST_SKIP() << "giving folders to other accounts needs root";
    const uid_t uid = 54321;
    const fs::path taken = fmt::format("/tmp/kestravine-{}", uid);
    fs::remove_all(taken);
    ASSERT_TRUE(fs::create_directory(taken));
    // The /tmp folder is private but owned by uid + 1. Only when a data directory is passed does
    // its "run" folder, owned by uid with mode 0700, serve; without one there is no directory at
    // all.
    ASSERT_EQ(chown(taken.c_str(), uid + 1, uid + 1), 0);
    ASSERT_EQ(chmod(taken.c_str(), 0700), 0);
    const fs::path data = root / "data";
    fs::create_directory(data);
    ASSERT_EQ(chown(data.c_str(), uid, uid), 0);
    const fs::path fallback = data / "run";
    fs::create_directory(fallback);
    ASSERT_EQ(chown(fallback.c_str(), uid, uid), 0);
    ASSERT_EQ(chmod(fallback.c_str(), 0700), 0);

    EXPECT_EQ(private_single_instance_directory(nullptr, uid, data.string()), fallback.string());
    EXPECT_EQ(private_single_instance_directory(nullptr, uid), std::nullopt);
    fs::remove_all(taken);
}

// Collects what the running instance's listener hands on.
struct Received {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<SecondLaunch> launches;

    // Waits at most five seconds. The predicate guards against spurious wakeups, and false on
    // timeout lets callers ASSERT on it.
    bool wait_for(size_t count)
    {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, 5s, [&] { return launches.size() >= count; });
    }
};

// The lambda holds the shared_ptr by value, so Received stays alive for as long as the listener's
// thread can still call the handler.
SingleInstance::Handler collect(std::shared_ptr<Received> received)
{
    return [received](SecondLaunch launch) {
        std::lock_guard guard(received->lock);
        received->launches.push_back(std::move(launch));
        received->arrived.notify_all();
    };
}

using SingleInstanceStart = TempDir;

TEST_F(SingleInstanceStart, SecondStartHandsItsLaunchToTheFirst)
{
    std::string path = root / "app_si.sock";
    auto received = std::make_shared<Received>();
    auto [first_role, first] = SingleInstance::start(path, {"/a", {"k"}}, collect(received));
    ASSERT_EQ(first_role, LaunchRole::Listening);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The socket file is expected to be readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    auto [second_role, second] = SingleInstance::start(path, {"/b", {"k", "x"}}, collect(received));
    EXPECT_EQ(second_role, LaunchRole::HandedOver);
    // A handed-over start returns no instance. Its launch arrives through the first instance's
    // handler, which fills received.
    EXPECT_EQ(second, nullptr);
    ASSERT_TRUE(received->wait_for(1));
    EXPECT_EQ(received->launches[0].working_directory, "/b");
    EXPECT_EQ(received->launches[0].arguments, (std::vector<std::string>{"k", "x"}));

    // remove_socket is expected to unlink the socket path.
    first->remove_socket();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(SingleInstanceStart, ReplacesAStaleFile)
{
    std::string path = root / "app_si.sock";
    // A socket bound and closed without unlinking is what a killed instance leaves behind.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);

    auto received = std::make_shared<Received>();
    auto [role, instance] = SingleInstance::start(path, {"/a", {"k"}}, collect(received));
    ASSERT_EQ(role, LaunchRole::Listening);
    auto [second_role, second] = SingleInstance::start(path, {"/c", {"k"}}, collect(received));
    EXPECT_EQ(second_role, LaunchRole::HandedOver);
    EXPECT_TRUE(received->wait_for(1));
}

TEST_F(SingleInstanceStart, DropsMalformedMessagesAndKeepsListening)
{
    std::string path = root / "app_si.sock";
    auto received = std::make_shared<Received>();
    auto [role, instance] = SingleInstance::start(path, {"/a", {"k"}}, collect(received));
    ASSERT_EQ(role, LaunchRole::Listening);

    int raw = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The leading 0xff byte is invalid UTF-8, so the listener drops this message and must go on
    // accepting.
    ASSERT_EQ(write(raw, "\xff\0\0k", 4), 4);
    close(raw);

    auto [second_role, second] = SingleInstance::start(path, {"/ok", {"k"}}, collect(received));
    EXPECT_EQ(second_role, LaunchRole::HandedOver);
    ASSERT_TRUE(received->wait_for(1));
    // The pause gives a wrongly delivered malformed message time to show up before the count is
    // checked.
    std::this_thread::sleep_for(50ms);
    std::lock_guard guard(received->lock);
    ASSERT_EQ(received->launches.size(), 1u);
    EXPECT_EQ(received->launches[0].working_directory, "/ok");
}

TEST_F(SingleInstanceStart, StartsWithoutListeningWhenThePathCannotBeBound)
{
    // The parent directory does not exist, so binding fails and start returns NotListening with no
    // instance.
    std::string path = root / "missing-dir" / "app_si.sock";
    auto [role, instance] = SingleInstance::start(path, {"/a", {"k"}}, [](SecondLaunch) {});
    EXPECT_EQ(role, LaunchRole::NotListening);
    EXPECT_EQ(instance, nullptr);
}

}
}
