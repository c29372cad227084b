// What a server, a key file or a docker on the server sends has a bound, and which algorithms
// reach a server: the connection test against the bed's sshd, and against a second sshd of the
// test's own with the algorithms or keys of each case.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/run/connection_check.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "support/bed.h"
#include "support/fake_program.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Settings for the bed's sshd with an optional key path. auth_method and password are left as
// SshRuntime has them, and tests that need another port or method change the returned value.
records::SshRuntime bed_settings(std::optional<std::string> key_path)
{
    records::SshRuntime settings;
    settings.host = testing::bed_var("KV_SSH_HOST");
    settings.port = static_cast<std::uint16_t>(std::stoi(testing::bed_var("KV_SSH_PORT")));
    settings.username = testing::bed_var("KV_SSH_USER");
    settings.private_key_path = std::move(key_path);
    return settings;
}

// The error text, or the success text marked as such.
std::string error_of(const Result<std::string>& result)
{
    // A success becomes "success: " followed by its text, so one string comparison covers both
    // outcomes and an unexpected success shows up with its text.
    return result ? "success: " + *result : result.error();
}

// A fake docker that prints one fixed version line, which the connection test's success text then
// carries.
constexpr std::string_view docker_version = "#!/bin/sh\necho 'Docker version 24.0.7, build afdd53b'\n";

// Both members are built with each test: a temporary home, under which the client keeps
// known_hosts, and a scratch directory for keys, FIFOs and server files.
class SshBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
    }

    testing::TemporaryHome home;
    testing::TemporaryDirectory files{"kv-ssh-bounds"};
};

// A FIFO is held open by a writer that sends nothing for ten seconds: a reader that waits
// for it shows in the time taken.
TEST_F(SshBounds, AKeyThatIsNoRegularFileIsRefusedAtOnce)
{
    const fs::path fifo = files.path() / "key-fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening the FIFO read-write does not wait for a reader, so the writer holds it open for ten
    // seconds without sending anything.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_RDWR);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ::close(fd);
    });
    struct Case {
        std::string path;
        std::string_view kind;
    };
    // The FIFO and two character devices that never end when read; each message names the kind of
    // file.
    const Case cases[] = {{fifo.string(), "FIFO"}, {"/dev/zero", "문자 장치"}, {"/dev/urandom", "문자 장치"}};
    for (const Case& c : cases) {
        const auto start = Clock::now();
        auto result = run_connection_test(bed_settings(c.path));
        EXPECT_EQ(error_of(result), fmt::format("키 인증 실패 ({0}): [Session(-16)] 일반 파일이 아닙니다 ({1}): {0}", c.path, c.kind));
        // Each refusal must come in under five seconds, well before the writer's ten, so the
        // client did not wait on the file.
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << c.path;
    }
    // join waits out the rest of the writer's ten seconds.
    writer.join();
}

TEST_F(SshBounds, AKeyOthersMayReadIsUsedWithAWarningNamingChmod600)
{
    testing::FakeCommand docker(testing::bed_var("KV_SSH_FAKE_BIN"), "docker", docker_version);
    const fs::path key = files.path() / "id_ed25519";
    fs::copy_file(testing::bed_var("KV_SSH_KEY"), key);
    // 0640 and 0644 let others read the key. The key is still used and the test succeeds, but a
    // warning goes to standard error, with the mode printed by {:04o}, so 0640 appears as "0640".
    // 0600 gives no warning.
    for (mode_t mode : {0600, 0640, 0644}) {
        ASSERT_EQ(::chmod(key.c_str(), mode), 0);
        ::testing::internal::CaptureStderr();
        auto result = run_connection_test(bed_settings(key.string()));
        const std::string warned = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.value_or("failure: " + error_of(result)), "연결 성공 · Docker version 24.0.7, build afdd53b");
        if (mode == 0600) {
            EXPECT_EQ(warned, "");
        } else {
            EXPECT_EQ(warned, fmt::format("⚠ 개인 키 파일을 다른 사용자도 읽을 수 있습니다 (권한 {:04o}): {} — OpenSSH는 "
                                          "이런 키를 거부합니다. chmod 600 으로 권한을 좁히세요\n",
                                  mode, key.string()));
        }
    }
}

// A docker that never ends, silent or printing without end, ends the test at its bound.
TEST_F(SshBounds, ADockerThatNeverAnswersEndsTheTestAtItsBound)
{
    // One docker sleeps silently, and the other prints without end for up to 60 s. Both must be
    // cut off at the 15-second bound, checked as between 14 and 25 seconds.
    for (std::string_view script : {"#!/bin/sh\nexec sleep 60\n", "#!/bin/sh\nexec timeout 60 yes\n"}) {
        testing::FakeCommand docker(testing::bed_var("KV_SSH_FAKE_BIN"), "docker", script);
        const auto start = Clock::now();
        auto result = run_connection_test(bed_settings(testing::bed_var("KV_SSH_KEY")));
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(error_of(result), "원격 명령이 15초 안에 끝나지 않았습니다: docker --version") << script;
        EXPECT_GE(elapsed, std::chrono::seconds(14)) << script;
        EXPECT_LT(elapsed, std::chrono::seconds(25)) << script;
    }
}

// A second sshd with its own host key and the algorithms of one case.
class OwnSshd {
public:
    // Creates an RSA host key only if the directory lacks one, so all servers of one test share
    // it. It then starts sshd in the foreground with logging to standard error, an empty config
    // file and each case option added as -o, and waits until the port accepts connections.
    OwnSshd(const fs::path& directory, const std::vector<std::string>& options)
    {
        const fs::path host_key = directory / "ssh_host_rsa_key";
        if (!fs::exists(host_key))
            std::system(fmt::format("ssh-keygen -q -t rsa -b 2048 -N '' -f '{}'", host_key.string()).c_str());
        port_ = free_port();
        std::vector<std::string> arguments{"/usr/sbin/sshd", "-D", "-e", "-f", "/dev/null", "-o",
            fmt::format("Port={}", port_), "-o", "ListenAddress=127.0.0.1", "-o",
            fmt::format("HostKey={}", host_key.string()), "-o", "PidFile=none", "-o", "UsePAM=no"};
        for (const std::string& option : options) {
            arguments.push_back("-o");
            arguments.push_back(option);
        }
        pid_ = ::fork();
        // In the child, standard error goes to /dev/null, so sshd's log stays out of the test
        // output. If execv returns, _exit ends the child with 127 without running the parent's
        // exit handlers.
        if (pid_ == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            std::vector<char*> argv;
            for (std::string& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        wait_until_listening();
    }
    // Stops sshd with SIGTERM and reaps it, so each case's server is gone before the next one
    // starts.
    ~OwnSshd()
    {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    std::uint16_t port() const { return port_; }

private:
    // Binding to port 0 on loopback makes the kernel choose a free port; getsockname reads it
    // back, and the socket is closed so sshd can bind that port.
    static std::uint16_t free_port()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return ntohs(address.sin_port);
    }

    void wait_until_listening() const
    {
        // Tries to connect up to 100 times, 50 ms apart, about five seconds. It returns at the
        // first success, and otherwise returns silently, leaving the test to fail at its own
        // connection.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (up)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

TEST_F(SshBounds, AServerOfferingOnlyOldAlgorithmsIsRefusedNamingTheKind)
{
    // A modern key exchange keeps the later cases from failing at kex, so their message is about
    // the cipher or the MAC.
    const std::string modern_kex = "KexAlgorithms=curve25519-sha256";
    struct Case {
        std::vector<std::string> options;
        std::string_view message;
    };
    // Each expected message lists the server's offer; for key exchange, that offer also holds the
    // strict-kex marker the server adds to its list.
    const Case cases[] = {
        {{"KexAlgorithms=diffie-hellman-group1-sha1", "HostKeyAlgorithms=ssh-rsa", "Ciphers=3des-cbc",
             "MACs=hmac-sha1"},
            "SSH 핸드셰이크 실패: 서버와 공통으로 쓸 수 있는 키 교환 알고리즘이 없습니다 (서버: "
            "diffie-hellman-group1-sha1,kex-strict-s-v00@openssh.com)"},
        {{"KexAlgorithms=diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1"},
            "SSH 핸드셰이크 실패: 서버와 공통으로 쓸 수 있는 키 교환 알고리즘이 없습니다 (서버: "
            "diffie-hellman-group14-sha1,diffie-hellman-group-exchange-sha1,kex-strict-s-v00@openssh.com)"},
        {{modern_kex, "HostKeyAlgorithms=ssh-rsa", "Ciphers=aes256-cbc,3des-cbc"},
            "SSH 핸드셰이크 실패: 서버와 공통으로 쓸 수 있는 암호화 알고리즘이 없습니다 (서버: aes256-cbc,3des-cbc)"},
        {{modern_kex, "HostKeyAlgorithms=ssh-rsa", "Ciphers=aes128-ctr", "MACs=hmac-sha1,hmac-md5"},
            "SSH 핸드셰이크 실패: 서버와 공통으로 쓸 수 있는 MAC 알고리즘이 없습니다 (서버: hmac-sha1,hmac-md5)"},
    };
    for (const Case& c : cases) {
        OwnSshd server(files.path(), c.options);
        records::SshRuntime settings = bed_settings(testing::bed_var("KV_SSH_KEY"));
        settings.port = server.port();
        EXPECT_EQ(error_of(run_connection_test(settings)), c.message) << c.options.front();
    }
    // No case got as far as recording the server's host key, so no known_hosts exists.
    EXPECT_FALSE(fs::exists(home.path() / ".ssh" / "known_hosts"));
}

// A server that keeps only one modern kind, or only ssh-rsa of the host keys, is still reached:
// a refused password means the handshake went through.
TEST_F(SshBounds, AServerWithOnlyOneKindOfEachAlgorithmIsStillReached)
{
    // Each option narrows one algorithm list. Password authentication is enabled and a wrong
    // password is given, so a password failure shows that the handshake finished.
    const std::string_view cases[] = {
        "HostKeyAlgorithms=ssh-rsa",
        "HostKeyAlgorithms=rsa-sha2-512,rsa-sha2-256",
        "MACs=hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com",
        "Ciphers=aes256-gcm@openssh.com,aes128-gcm@openssh.com",
    };
    for (std::string_view option : cases) {
        OwnSshd server(files.path(), {std::string(option), "PasswordAuthentication=yes"});
        records::SshRuntime settings = bed_settings(std::nullopt);
        settings.port = server.port();
        settings.auth_method = "password";
        settings.password = "wrong";
        const std::string error = error_of(run_connection_test(settings));
        EXPECT_TRUE(error.starts_with("비밀번호 인증 실패: ")) << option << ": " << error;
    }
    // Reaching authentication recorded the host key.
    EXPECT_TRUE(fs::exists(home.path() / ".ssh" / "known_hosts"));
}

// An RSA user key signs with SHA-2, which a server that refuses SHA-1 signatures accepts.
TEST_F(SshBounds, AnRsaUserKeyLogsInWhereSha1SignaturesAreRefused)
{
    const fs::path key = files.path() / "id_rsa";
    ASSERT_EQ(std::system(fmt::format("ssh-keygen -q -t rsa -b 2048 -N '' -f '{}'", key.string()).c_str()), 0);
    // sshd reads the authorized keys as the user.
    fs::permissions(files.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // StrictModes=no keeps sshd from checking the ownership and modes of the key's files. Only
    // rsa-sha2-512 and rsa-sha2-256 are accepted for user keys, so an ssh-rsa SHA-1 signature
    // would be refused.
    OwnSshd server(files.path(), {fmt::format("AuthorizedKeysFile={}.pub", key.string()), "StrictModes=no", "PubkeyAcceptedAlgorithms=rsa-sha2-512,rsa-sha2-256"});
    records::SshRuntime settings = bed_settings(key.string());
    settings.port = server.port();
    settings.auth_method = "key";
    const std::string error = error_of(run_connection_test(settings));
    // The result must be marked as a success by error_of, and not be a key authentication failure.
    EXPECT_FALSE(error.starts_with("키 인증 실패")) << error;
    EXPECT_TRUE(error.starts_with("success: ")) << error;
}

// Each cipher the client may agree on carries a stream of many full packets whole, sent and
// received: where it can, the library hands the cipher a whole packet in one call, and each
// cipher's way of doing so keeps every byte.
TEST_F(SshBounds, EachCipherCarriesALongStreamWholeBothWays)
{
    std::mt19937 random(7);
    std::string text;
    // Deterministic text of at least 3 MiB. Each step adds one 8-digit hex number, followed by a
    // newline when the length before the step is a multiple of 77, so the first step adds 9
    // characters.
    while (text.size() < 3 * 1024 * 1024)
        text += fmt::format("{:08x}{}", random(), text.size() % 77 == 0 ? "\n" : "");
    const fs::path sent = files.path() / "sent";
    const fs::path back = files.path() / "back";
    testing::write_text_file(back, text);
    // The directory is opened to everyone so the remote command can create "sent" in it, and
    // "back" is made readable by all.
    fs::permissions(files.path(), fs::perms::all);
    fs::permissions(back, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string_view ciphers[] = {"aes128-gcm@openssh.com", "aes256-gcm@openssh.com", "aes128-ctr", "aes256-ctr"};
    for (std::string_view cipher : ciphers) {
        // Each server allows a single cipher and uses the bed key's public half as its authorized
        // keys.
        OwnSshd server(files.path(), {fmt::format("Ciphers={}", cipher), fmt::format("AuthorizedKeysFile={}.pub", testing::bed_var("KV_SSH_KEY")), "StrictModes=no"});
        records::SshRuntime settings = bed_settings(testing::bed_var("KV_SSH_KEY"));
        settings.port = server.port();
        settings.auth_method = "key";
        auto session = connect_ssh(settings);
        ASSERT_TRUE(session) << cipher << ": " << session.error();

        // The upload writes through an in-flight limit sized from the channel's write window; EOF
        // then ends cat's input, so cat exits 0 with the file complete.
        auto upload = start_remote(*session, fmt::format("cat > '{}'", sent.string()));
        ASSERT_TRUE(upload) << cipher;
        InFlightLimit limit(channel_write_window(*upload));
        ASSERT_TRUE(channel_write_limited(*upload, text, limit)) << cipher;
        ASSERT_TRUE(channel_send_eof(*upload)) << cipher;
        EXPECT_EQ(collect_output(*upload).exit_code, 0) << cipher;
        // Comparing with == inside EXPECT_TRUE keeps a mismatch from printing the 3 MiB text; the
        // message gives only the cipher, or the size on the way back.
        EXPECT_TRUE(testing::read_text_file(sent) == text) << cipher << ": the uploaded file differs";
        fs::remove(sent);

        // The reverse direction: the same text is read back through cat on the server and must
        // arrive whole.
        auto download = exec_remote(*session, fmt::format("cat '{}'", back.string()));
        ASSERT_TRUE(download) << cipher << ": " << download.error();
        EXPECT_TRUE(download->stdout_text == text) << cipher << ": the output differs, " << download->stdout_text.size() << " bytes";
    }
}

}
}
