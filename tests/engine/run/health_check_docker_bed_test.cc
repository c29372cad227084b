// check_health against a real stack: the bed's sshd hands the session to the server's Docker
// engine, where the real docker compose v2 starts the containers for real.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>

#include "engine/run/health_check.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/shell_quote.h"
#include "support/bed.h"
#include "support/fake_docker.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

using std::chrono::milliseconds;

class HealthOnDocker : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SERVER_DOCKER_HOST", "KV_DOCKER_BIN",
            "KV_BASE_IMAGE");
        home_.emplace();
        // The remote account works in this directory, so it must be able to enter and read it.
        ::chmod(home_->path().c_str(), 0755);
        auto session = testing::connect_to_bed();
        ASSERT_TRUE(session.has_value()) << session.error();
        session_.emplace(std::move(*session));
        project_ = fmt::format("kvhealth{}", ::getpid());
        prefix_ = fmt::format("cd {} && COMPOSE_PROJECT_NAME={}", shell_quote(home_->path().string()), shell_quote(project_));
    }

    void TearDown() override
    {
        if (session_)
            (void)exec_remote(*session_, prefix_ + " docker compose down --timeout 1");
    }

    void up(std::string_view compose)
    {
        std::ofstream(home_->path() / "docker-compose.yml") << compose;
        auto started = exec_remote(*session_, prefix_ + " docker compose -f docker-compose.yml up -d");
        ASSERT_TRUE(started.has_value()) << started.error();
        ASSERT_EQ(started->exit_code, 0) << started->stderr_text;
    }

    Result<std::string> check(const std::vector<std::string>& services)
    {
        // Real pauses, shortened so that the test stays quick.
        return check_health(*session_, prefix_, services, [this](milliseconds pause) {
            pauses.push_back(pause);
            std::this_thread::sleep_for(milliseconds(500));
        });
    }

    std::vector<milliseconds> pauses;

private:
    std::optional<testing::TemporaryHome> home_;
    std::optional<SshSession> session_;
    std::string project_;
    std::string prefix_;
};

TEST_F(HealthOnDocker, AnExitedContainerFailsTheCheck)
{
    up(fmt::format("services:\n  web:\n    image: {0}\n    command: [\"sleep\", \"300\"]\n"
                   "  migrate:\n    image: {0}\n    command: [\"sh\", \"-c\", \"exit 3\"]\n",
        testing::bed_var("KV_BASE_IMAGE")));
    // The failing container needs a moment to exit after up returns.
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(check({"web", "migrate"}), std::unexpected(std::string("비정상 컨테이너: migrate: exited (code 3)")));
}

TEST_F(HealthOnDocker, OneShotsThatCompletedAreCountedApart)
{
    // compose v2's ps lists running containers only unless asked for all: without --all the
    // completed init and seed would be services without a container.
    up(fmt::format("services:\n  web:\n    image: {0}\n    command: [\"sleep\", \"300\"]\n"
                   "    depends_on:\n      init:\n        condition: service_completed_successfully\n"
                   "  init:\n    image: {0}\n    command: [\"true\"]\n    restart: \"no\"\n"
                   "  seed:\n    image: {0}\n    command: [\"true\"]\n    restart: on-failure\n",
        testing::bed_var("KV_BASE_IMAGE")));
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(check({"web", "init", "seed"}), "1개 컨테이너 정상 실행 중, 2개 작업 완료 (init, seed)");
}

TEST_F(HealthOnDocker, RunningContainersPassOnceTheirHealthCheckDoes)
{
    up(fmt::format("services:\n  web:\n    image: {0}\n    command: [\"sleep\", \"300\"]\n"
                   "  api:\n    image: {0}\n    command: [\"sh\", \"-c\", \"sleep 2; touch /tmp/ready; sleep 300\"]\n"
                   "    healthcheck:\n      test: [\"CMD\", \"test\", \"-f\", \"/tmp/ready\"]\n      interval: 1s\n      retries: 30\n",
        testing::bed_var("KV_BASE_IMAGE")));
    EXPECT_EQ(check({"web", "api"}), "2개 컨테이너 정상 실행 중");
    EXPECT_FALSE(pauses.empty());
    for (milliseconds pause : pauses)
        EXPECT_EQ(pause, milliseconds(3000));
}

}
}
