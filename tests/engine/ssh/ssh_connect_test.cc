// Connection settings and the parts of connecting that need no server.
#include "engine/ssh/connect.h"

#include <fstream>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/ssh/known_hosts.h"
#include "engine/ssh/socket.h"
#include "support/bed.h"
#include "support/environment.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

// Only host, user and key path are set, so port and auth method keep their zero and empty values
// and each test changes only what it needs.
records::SshRuntime settings_with_key(std::optional<std::string> key_path)
{
    records::SshRuntime settings;
    settings.host = "example.test";
    settings.username = "deploy";
    settings.private_key_path = std::move(key_path);
    return settings;
}

// The parent directories are created first, so a fresh temporary home without .ssh still gets the
// file; only the path's existence matters, not its content.
void touch(const std::filesystem::path& path)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "key";
}

// The host keeps its blanks, so with_run_defaults trims nothing; only port 0 becomes 22 and an
// empty method becomes "key", while "Password" keeps its capital letter.
TEST(SshRunDefaults, PortZeroAndEmptyMethodGetDefaultsOtherValuesStay)
{
    records::SshRuntime settings;
    settings.host = " host ";
    settings.username = "user";
    records::SshRuntime defaulted = with_run_defaults(settings);
    EXPECT_EQ(defaulted.port, 22);
    EXPECT_EQ(defaulted.auth_method, "key");
    EXPECT_EQ(defaulted.host, " host ");

    settings.port = 2222;
    settings.auth_method = "Password";
    defaulted = with_run_defaults(settings);
    EXPECT_EQ(defaulted.port, 2222);
    EXPECT_EQ(defaulted.auth_method, "Password");
}

// A set path comes back byte for byte, with its blanks and tilde; one made only of whitespace,
// here a blank, a tab and an ideographic space, counts as unset and falls to the default in the
// temporary home.
TEST(SshKeyFile, GivenPathIsUsedLiterallyUnlessBlank)
{
    testing::TemporaryHome home;
    touch(home.path() / ".ssh" / "id_ed25519");
    EXPECT_EQ(key_file_path(settings_with_key("  /keys/a key  ")), "  /keys/a key  ");
    EXPECT_EQ(key_file_path(settings_with_key("~/.ssh/deploy")), "~/.ssh/deploy");
    EXPECT_EQ(key_file_path(settings_with_key(" \t\u3000")), (home.path() / ".ssh" / "id_ed25519").string());
    EXPECT_EQ(key_file_path(settings_with_key(std::nullopt)), (home.path() / ".ssh" / "id_ed25519").string());
}

// With no key file at all, id_rsa still comes back; once id_ed25519 exists it wins even though
// id_rsa exists too.
TEST(SshKeyFile, DefaultPrefersEd25519ThenFallsBackToRsaWhetherOrNotItExists)
{
    testing::TemporaryHome home;
    const auto ssh = home.path() / ".ssh";
    EXPECT_EQ(key_file_path(settings_with_key(std::nullopt)), (ssh / "id_rsa").string());
    touch(ssh / "id_rsa");
    EXPECT_EQ(key_file_path(settings_with_key(std::nullopt)), (ssh / "id_rsa").string());
    touch(ssh / "id_ed25519");
    EXPECT_EQ(key_file_path(settings_with_key(std::nullopt)), (ssh / "id_ed25519").string());
}

// Runs once with HOME unset and once with it empty; both must give the password database's home
// for this account, never a relative .ssh.
TEST(SshKeyFile, WithoutHomeTheKeyIsInTheAccountsHomeNotTheWorkingDirectory)
{
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        testing::ScopedEnv no_home("HOME", home);
        auto key = key_file_path(settings_with_key(std::nullopt));
        ASSERT_TRUE(key);
        EXPECT_EQ(std::filesystem::path(*key).parent_path(), std::filesystem::path(account->pw_dir) / ".ssh");
    }
}

// Port 22 gives the bare host and any other port the bracketed host:port form, even for an IPv6
// literal, which gets no extra brackets.
TEST(KnownHostsName, BareHostOnPort22BracketedOtherwise)
{
    EXPECT_EQ(known_hosts_name("example.test", 22), "example.test");
    EXPECT_EQ(known_hosts_name("example.test", 2222), "[example.test]:2222");
    EXPECT_EQ(known_hosts_name("::1", 2222), "[::1]:2222");
    EXPECT_EQ(known_hosts_name("10.0.0.1", 1), "[10.0.0.1]:1");
}

// The inner block ends the temporary home before HOME is cleared, so the loop checks the account's
// home directory from the password database.
TEST(KnownHostsPath, FollowsHomeOrElseTheAccountsHomeDirectory)
{
    {
        testing::TemporaryHome home;
        EXPECT_EQ(known_hosts_path(), home.path() / ".ssh" / "known_hosts");
    }
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("")}) {
        testing::ScopedEnv no_home("HOME", home);
        EXPECT_EQ(known_hosts_path(), std::filesystem::path(account->pw_dir) / ".ssh" / "known_hosts");
    }
}

// A port on loopback that nothing listens on: bound, never listened, then closed.
std::uint16_t closed_port()
{
    // Binding to port 0 lets the kernel choose a free port, read back with getsockname; since
    // listen is never called, a connect to it is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The TCP step's message names host and port, and .ssh must not exist afterwards, so a failed
// connect writes nothing into the home.
TEST(SshConnect, RefusedPortFailsWithTheTcpMessageNamingHostAndPort)
{
    testing::TemporaryHome home;
    records::SshRuntime settings = settings_with_key(std::nullopt);
    settings.host = "127.0.0.1";
    settings.port = closed_port();
    auto session = connect_ssh(settings);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(),
        fmt::format("TCP 연결 실패 (127.0.0.1:{}): Connection refused (os error 111)", settings.port));
    EXPECT_FALSE(std::filesystem::exists(home.path() / ".ssh"));

    // The name before the NUL would resolve; the name as sent does not.
    settings.host = std::string("127.0.0.1\0.example", 18);
    // The 18-byte string keeps its embedded NUL; the error quotes the whole host as given and
    // reports the nul byte instead of connecting to the part before it.
    auto cut = connect_ssh(settings);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(),
        fmt::format("TCP 연결 실패 ({}:{}): data provided contains a nul byte", settings.host, settings.port));
}

// Counts this process's open descriptors by listing /proc/self/fd.
std::size_t open_descriptor_count()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
        std::filesystem::directory_iterator()));
}

TEST(SshConnect, PeerThatIsNoSshServerFailsTheHandshakeAndLeavesNothingOpen)
{
    testing::TemporaryHome home;
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // The peer answers with an HTTP reply instead of an SSH banner and closes, so the failure
    // comes from the handshake, not from TCP.
    std::thread peer([listener] {
        int connection = ::accept(listener, nullptr, nullptr);
        const char banner[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
        (void)::write(connection, banner, sizeof banner - 1);
        ::close(connection);
    });

    // The count is taken while the listener is still open; the listener is closed before the
    // second count, so before - 1 means the client closed every descriptor it opened.
    const std::size_t before = open_descriptor_count();
    records::SshRuntime settings = settings_with_key(std::nullopt);
    settings.host = "127.0.0.1";
    settings.port = ntohs(address.sin_port);
    auto session = connect_ssh(settings);
    peer.join();
    ::close(listener);
    ASSERT_FALSE(session);
    // Only the prefix is checked, since the negative session code after "Session(-" is not fixed
    // by this test.
    EXPECT_TRUE(session.error().starts_with("SSH 핸드셰이크 실패: [Session(-")) << session.error();
    EXPECT_EQ(open_descriptor_count(), before - 1);
}

// A signal that interrupts a blocking connect leaves the attempt in progress; the connection
// must still be made, not fail with "already in progress".
TEST(SshConnect, ConnectInterruptedByASignalStillConnects)
{
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the connect sees EINTR
    struct sigaction previous {};
    // A handler that does nothing makes SIGUSR2 interrupt the connect instead of ending the
    // process; the previous action is restored after the connect.
    ASSERT_EQ(::sigaction(SIGUSR2, &action, &previous), 0);

    // A full accept queue drops the next SYN, so that connect blocks until a retransmission.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // filler takes the only place in the accept queue, so the SYN from connect_tcp is dropped and
    // its connect blocks.
    int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const pthread_t connecting = ::pthread_self();
    // After 300 ms the signal breaks the blocking connect with EINTR; 100 ms later accepting
    // filler's connection frees the queue, so a retransmitted SYN can complete.
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::pthread_kill(connecting, SIGUSR2);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::close(::accept(listener, nullptr, nullptr));
    });
    // The ten-second deadline bounds the connect; a pass means connect_tcp went on with the
    // interrupted attempt until it completed.
    auto connected = connect_tcp("127.0.0.1", ntohs(address.sin_port),
        ConnectLimit{std::chrono::steady_clock::now() + std::chrono::seconds(10)});
    interrupter.join();
    ::sigaction(SIGUSR2, &previous, nullptr);
    ::close(filler);
    ::close(listener);
    // The check comes after the cleanup, so the handler and sockets are restored even when it
    // fails.
    ASSERT_TRUE(connected) << connected.error();
}

}
}
