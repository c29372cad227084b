// run_connection_test against the bed's sshd, with the remote docker scripted where needed.
#include "engine/run/connection_check.h"

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/trim.h"
#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/server_variants.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

constexpr std::string_view no_docker_text = "연결 성공 · ⚠ 원격에서 docker를 찾을 수 없습니다";

class ConnectionTestBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // home_ is an optional, so the temporary home is made only once SetUp gets past the bed
        // check.
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN", "KV_DOCKER_BIN");
        home_.emplace();
    }

    static records::SshRuntime settings()
    {
        records::SshRuntime settings;
        settings.host = testing::bed_var("KV_SSH_HOST");
        // The port variable is parsed with stoi and narrowed to 16 bits.
        settings.port = static_cast<std::uint16_t>(std::stoi(testing::bed_var("KV_SSH_PORT")));
        settings.username = testing::bed_var("KV_SSH_USER");
        settings.private_key_path = testing::bed_var("KV_SSH_KEY");
        return settings;
    }

    static std::filesystem::path fake_bin() { return testing::bed_var("KV_SSH_FAKE_BIN"); }

    std::optional<testing::TemporaryHome> home_;
};

TEST_F(ConnectionTestBed, ScriptedDockerAnswers)
{
    const struct {
        std::string_view script;
        std::string_view message;
    } cases[] = {
        {"#!/bin/sh\nprintf 'Docker version 24.0.7, build afdd53b\\n'\n", "연결 성공 · Docker version 24.0.7, build afdd53b"},
        {"#!/bin/sh\necho 'docker: command not found' >&2\nexit 127\n", no_docker_text},
        {"#!/bin/sh\nprintf '  \\n\\t\\n'\n", no_docker_text},
        {"#!/bin/sh\necho 'Docker version 1'\nexit 1\n", no_docker_text},
    };
    // A version line is appended after the success prefix. Exit 127, blank output, and exit 1 even
    // with version text all give the no-docker text. Each FakeCommand lasts for one iteration
    // only.
    for (const auto& c : cases) {
        testing::FakeCommand docker(fake_bin(), "docker", c.script);
        auto result = run_connection_test(settings());
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, c.message) << c.script;
    }
}

TEST_F(ConnectionTestBed, RealRemoteDockerReportsItsVersionLine)
{
    // Skipped when this machine has no docker client to compare with.
    if (::access("/usr/bin/docker", X_OK) != 0)
        GTEST_SKIP() << "no docker client on this machine";
    auto result = run_connection_test(settings());
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->starts_with("연결 성공 · Docker version ")) << *result;
    EXPECT_EQ(result->find("⚠"), std::string::npos) << "the bed's server has compose v2: " << *result;
    // The reply carries no trailing newline.
    EXPECT_EQ(result->back() == '\n', false);
}

TEST_F(ConnectionTestBed, ADockerWithoutComposeV2Warns)
{
    // The expected message quotes the bed's docker version line, trimmed, followed by the compose
    // v2 warning.
    auto docker_version = testing::run_program(testing::bed_var("KV_DOCKER_BIN") + "/docker", {"--version"});
    ASSERT_TRUE(docker_version) << docker_version.error();
    testing::FakeCommand docker(fake_bin(), "docker", testing::docker_without_compose_script());
    auto result = run_connection_test(settings());
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, fmt::format("연결 성공 · {} · ⚠ 원격에서 docker compose v2를 찾을 수 없습니다", base::trim(*docker_version)));
}

TEST_F(ConnectionTestBed, PasswordMethodWithoutPasswordSendsTheEmptyPassword)
{
    records::SshRuntime by_password = settings();
    // The password method is tried even without a password, and fails with the
    // password-authentication error prefix.
    by_password.auth_method = "password";
    auto result = run_connection_test(by_password);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("비밀번호 인증 실패: ")) << result.error();
}

}
}
