// test_connection as the page reaches it: through the dispatcher of the headless runner.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/bed.h"
#include "support/fake_program.h"
#include "support/invocation.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

// Passes the runner the temporary home's path and a two-element argument list, the command name
// followed by its JSON arguments, so each test states only those three things.
testing::Invocation invoke(const testing::TemporaryHome& home, std::string_view command, std::string_view args_json)
{
    return testing::invoke(home.path(), {std::string(command), std::string(args_json)});
}

bool something_listens_on(std::uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The fake docker is placed where the server's login shell finds it. It answers only the two
// version queries, so the resolved message can only carry the --version line.
TEST(ConnectionTestCommand, ResolvesWithTheVersionLineAndSendsNoEvents)
{
    KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
    testing::TemporaryHome home;
    // Any other arguments make the script exit with status 2, so a call to docker beyond
    // `--version` and `compose version` would show up as a failure.
    testing::FakeCommand docker(testing::bed_var("KV_SSH_FAKE_BIN"), "docker",
        "#!/bin/sh\n"
        "case \"$*\" in\n"
        "  --version) echo 'Docker version 24.0.7, build afdd53b' ;;\n"
        "  'compose version') echo 'Docker Compose version v2.26.1' ;;\n"
        "  *) exit 2 ;;\n"
        "esac\n");
    // Doubled braces are fmt escapes for literal JSON braces. The port is inserted unquoted, so it
    // reaches the runner as a JSON number.
    const std::string args = fmt::format(R"({{"sshConfig":{{"host":"{}","port":{},"username":"{}","privateKeyPath":"{}"}}}})",
        testing::bed_var("KV_SSH_HOST"), testing::bed_var("KV_SSH_PORT"), testing::bed_var("KV_SSH_USER"),
        testing::bed_var("KV_SSH_KEY"));
    const testing::Invocation run = invoke(home, "test_connection", args);
    // The whole of stdout is compared, so this single `ok` line is also the proof that no event
    // lines were printed before the result.
    EXPECT_EQ(run.out, "{\"ok\":{\"ok\":true,\"message\":\"연결 성공 · Docker version 24.0.7, build afdd53b\"}}\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
}

TEST(ConnectionTestCommand, WrongPasswordRejectsWithoutTheRunnerRevealingIt)
{
    KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_PASSWORD");
    testing::TemporaryHome home;
    // Appending one character gives a password that is certainly wrong yet still contains the real
    // one. A leak of either would therefore match the searches below.
    const std::string wrong = testing::bed_var("KV_SSH_PASSWORD") + "x";
    const std::string args = fmt::format(R"({{"sshConfig":{{"host":"{}","port":{},"username":"{}","authMethod":"password","password":"{}"}}}})",
        testing::bed_var("KV_SSH_HOST"), testing::bed_var("KV_SSH_PORT"), testing::bed_var("KV_SSH_USER"), wrong);
    const testing::Invocation run = invoke(home, "test_connection", args);
    EXPECT_TRUE(run.out.starts_with("{\"err\":\"비밀번호 인증 실패: [Session(-18)] ")) << run.out;
    EXPECT_EQ(run.exit_status, 1);
    // Neither stream may contain the password that was sent, not even inside the error text.
    EXPECT_EQ(run.out.find(wrong), std::string::npos);
    EXPECT_EQ(run.err.find(wrong), std::string::npos);
}

TEST(ConnectionTestCommand, UnreachableServerRejectsWithTheTcpText)
{
    testing::TemporaryHome home;
    // Port 0 means 22; a closed port otherwise. Only checked where nothing listens on 22.
    const struct {
        std::uint16_t requested, used;
    } cases[] = {{1, 1}, {0, 22}};
    for (const auto& c : cases) {
        // When something answers on the port, no refusal text can be produced, so that case is
        // skipped rather than failed.
        if (something_listens_on(c.used))
            continue;
        const testing::Invocation run = invoke(home, "test_connection",
            fmt::format(R"({{"sshConfig":{{"host":"127.0.0.1","port":{},"username":"nobody"}}}})", c.requested));
        EXPECT_EQ(run.out,
            fmt::format("{{\"err\":\"TCP 연결 실패 (127.0.0.1:{}): Connection refused (os error 111)\"}}\n", c.used));
        EXPECT_EQ(run.exit_status, 1);
    }
}

TEST(ConnectionTestCommand, MalformedSettingsAreRejectedBeforeConnecting)
{
    testing::TemporaryHome home;
    // `username` is absent, so the arguments fail to parse and the run exits 1 with the
    // missing-field text. No connection is attempted.
    const testing::Invocation run = invoke(home, "test_connection", R"({"sshConfig":{"host":"127.0.0.1"}})");
    EXPECT_EQ(run.out, "{\"err\":\"invalid args `sshConfig` for command `test_connection`: missing field `username`\"}\n");
    EXPECT_EQ(run.exit_status, 1);
}

}
}
