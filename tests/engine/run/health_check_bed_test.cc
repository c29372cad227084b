// check_health against the test bed's real sshd, with a scripted docker on the remote PATH.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>

#include <sys/socket.h>

#include "engine/run/health_check.h"
#include "engine/ssh/shell_quote.h"
#include "support/bed.h"
#include "support/fake_docker.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

using std::chrono::milliseconds;

// Each test scripts the remote docker with FakeDocker, runs check_health over a real SSH session
// to the bed, and compares the returned message, the pauses requested and the recorded docker
// command lines.
class HealthBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
        home_.emplace();
    }

    // Runs check_health with the pauses recorded instead of slept.
    Result<std::string> check(const testing::FakeDocker& docker, const std::vector<std::string>& services)
    {
        auto session = testing::connect_to_bed();
        EXPECT_TRUE(session.has_value()) << session.error();
        // A failed connection becomes the check's error, so the test fails on the returned value
        // as well as on the expectation above.
        if (!session)
            return fail(session.error());
        // The project name contains a space, so the recorded calls show whether its quoting
        // survives to the remote shell; the cd makes docker run in the fake's state directory,
        // which each recorded call names.
        std::string prefix = fmt::format("cd {} && COMPOSE_PROJECT_NAME={}", shell_quote(docker.state().string()), shell_quote("my shop"));
        // The pause callback records each wait instead of sleeping, so retries cost no time.
        return check_health(*session, prefix, services, [this](milliseconds pause) { pauses.push_back(pause); });
    }

    std::vector<milliseconds> pauses;

private:
    std::optional<testing::TemporaryHome> home_;
};

TEST_F(HealthBed, TwoRunningContainersPassAtTheFirstRun)
{
    testing::FakeDocker docker(R"j(echo '[{"Service":"web","Name":"shop-web-1","State":"running","Health":""},{"Service":"api","Name":"shop-api-1","State":"running","Health":""}]')j");
    // Both containers are running with no health check, so they pass on the first ps with no
    // pause.
    EXPECT_EQ(check(docker, {"web", "api"}), "2개 컨테이너 정상 실행 중");
    EXPECT_TRUE(pauses.empty());
    std::string where = docker.state().string() + "|my shop|";
    // First a ps that lists every container as JSON, then one inspect of the restart counts of the
    // listed containers, whose names come after -- so they are not read as options.
    EXPECT_EQ(docker.calls(), (std::vector<std::string>{where + "compose -f docker-compose.yml ps --all --format json", where + "inspect --type container --format {{.Name}} {{.RestartCount}} -- shop-web-1 shop-api-1"}));
}

TEST_F(HealthBed, AContainerStartingUntilTheThirdRunPassesAfterTwoPauses)
{
    // The first two ps runs report web as starting and the third reports it healthy, so the check
    // needs three runs.
    testing::FakeDocker docker(R"j(n=$(wc -l < "$STATE/calls")
if [ "$n" -lt 3 ]; then health=starting; else health=healthy; fi
echo "{\"Service\":\"web\",\"Name\":\"shop-web-1\",\"State\":\"running\",\"Health\":\"$health\"}"
echo '{"Service":"db","Name":"shop-db-1","State":"running","Health":""}')j");
    EXPECT_EQ(check(docker, {"web", "db"}), "2개 컨테이너 정상 실행 중");
    // A starting container makes the check wait 3000 ms before the next run.
    EXPECT_EQ(pauses, (std::vector<milliseconds>{milliseconds(3000), milliseconds(3000)}));
    EXPECT_EQ(docker.calls().size(), 4u) << "three ps and one inspect";
}

TEST_F(HealthBed, AComposeWithoutJsonFormatIsSkippedAfterSixRuns)
{
    // Every ps fails the way a compose without --format json would; after six runs and five 2000
    // ms pauses, the check gives up on status and returns the skip message as a success.
    testing::FakeDocker docker(R"j(echo "unknown flag: --format" >&2; exit 1)j");
    EXPECT_EQ(check(docker, {"web"}), "상태 확인 생략(ps --format json 미지원)");
    EXPECT_EQ(pauses, std::vector<milliseconds>(5, milliseconds(2000)));
    EXPECT_EQ(docker.calls().size(), 6u);
}

TEST_F(HealthBed, StartingForeverCountsAsSuccessAfterSixRuns)
{
    testing::FakeDocker docker(R"j(echo '{"Service":"web","Name":"w","State":"running","Health":"starting"}')j");
    // A container still starting after six runs is accepted, with a message warning that some
    // health is still starting.
    EXPECT_EQ(check(docker, {"web"}), "1개 실행 중 (일부 health=starting — 계속 관찰 필요)");
    EXPECT_EQ(pauses, std::vector<milliseconds>(5, milliseconds(3000)));
}

TEST_F(HealthBed, AFailedContainerFailsAtOnceNamingOnlyItself)
{
    // A container that has exited fails the check at once, even with another still starting, and
    // only that container is inspected, for its exit code and restart policy.
    testing::FakeDocker docker(R"j(case "$1" in
  compose) echo '{"Service":"web","Name":"shop-web-1","State":"running","Health":"starting"}'
    echo '{"Service":"api","Name":"shop-api-1","State":"exited","Health":""}' ;;
  inspect) echo "/shop-api-1 2 no" ;;
esac)j");
    EXPECT_EQ(check(docker, {"web", "api"}), std::unexpected(std::string("비정상 컨테이너: api: exited (code 2)")));
    EXPECT_TRUE(pauses.empty());
    std::string where = docker.state().string() + "|my shop|";
    EXPECT_EQ(docker.calls(), (std::vector<std::string>{where + "compose -f docker-compose.yml ps --all --format json", where + "inspect --type container --format {{.Name}} {{.State.ExitCode}} {{.HostConfig.RestartPolicy.Name}} -- shop-api-1"}));
}

TEST_F(HealthBed, APsThatFailsForAnotherReasonFailsAtOnceWithItsOutput)
{
    testing::FakeDocker docker(R"j(echo '[]'
echo "Cannot connect to the Docker daemon at unix:///gone.sock. Is the docker daemon running?" >&2
exit 1)j");
    // Any other ps failure ends the check on the first run; the message gives the exit code, then
    // stdout and stderr joined by a newline.
    EXPECT_EQ(check(docker, {"web"}), std::unexpected(std::string("컨테이너 상태 확인 실패 (code 1): []\n"
                                                                  "Cannot connect to the Docker daemon at unix:///gone.sock. Is the docker daemon running?")));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(docker.calls().size(), 1u);
}

TEST_F(HealthBed, RestartsAreLookedAtTwiceAndOnlyAGrowingCountFails)
{
    // Each inspect reports the restart count it is given by the file "counts", one per call.
    constexpr std::string_view script = R"j(case "$1" in
  compose) echo '[{"Service":"web","Name":"shop-web-1","State":"running","Health":""},{"Service":"db","Name":"-db-1","State":"running","Health":""}]' ;;
  inspect) n=$(grep -c inspect "$STATE/calls"); echo "/shop-web-1 $(sed -n "${n}p" "$STATE/counts")"; echo "/-db-1 0" ;;
esac)j";
    struct Case {
        std::string counts;
        Result<std::string> result;
        size_t pauses;
    };
    // A single zero count passes at once. A nonzero count leads to one 3000 ms pause and a second
    // look, which passes if the count is unchanged (1 then 1) and fails, naming the new count, if
    // it grew (2 then 5).
    const std::vector<Case> cases = {
        {"0\n", "2개 컨테이너 정상 실행 중", 0},
        {"1\n1\n", "2개 컨테이너 정상 실행 중", 1},
        {"2\n5\n", std::unexpected(std::string("비정상 컨테이너: web: 재시작 반복 (5회)")), 1},
    };
    for (const Case& c : cases) {
        testing::FakeDocker docker(script);
        std::ofstream(docker.state() / "counts") << c.counts;
        pauses.clear();
        EXPECT_EQ(check(docker, {"web", "db"}), c.result) << c.counts;
        EXPECT_EQ(pauses, std::vector<milliseconds>(c.pauses, milliseconds(3000))) << c.counts;
    }
}

TEST_F(HealthBed, ACommandThatCannotRunFailsWithTheSessionMessage)
{
    testing::FakeDocker docker("echo '[]'");
    auto session = testing::connect_to_bed();
    ASSERT_TRUE(session.has_value()) << session.error();
    ::shutdown(session->socket(), SHUT_RDWR);
    auto result = check_health(*session, "cd /tmp && COMPOSE_PROJECT_NAME=x", {"web"}, [this](milliseconds pause) { pauses.push_back(pause); });
    ASSERT_FALSE(result.has_value());
    // The check returns the session's channel error as it is, without retrying or pausing.
    EXPECT_TRUE(result.error().starts_with("채널 생성 실패: ")) << result.error();
    EXPECT_TRUE(pauses.empty());
}

}
}
