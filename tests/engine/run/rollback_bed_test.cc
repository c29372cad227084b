// The remote half of a rollback against the bed's sshd with a scripted remote docker.
#include "engine/run/rollback.h"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/bed.h"
#include "support/cancel_on_log.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/run_events.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

using ::testing::ElementsAre;

// The fake docker appends its working directory, project name and arguments to the file calls
// wherever it runs. This lets tests check where, and under which project, each command ran. Any
// argument list not matched here exits 9. If a file named up-fails is present, up fails with
// compose-like text on stderr.
constexpr std::string_view remote_docker_script = R"(#!/bin/sh
echo "$PWD|$COMPOSE_PROJECT_NAME|$*" >> calls
case "$*" in
  "compose version") echo "Docker Compose version v2.26.1" ;;
  "compose -f docker-compose.yml config -q") ;;
  "compose -f docker-compose.yml up -d --remove-orphans")
    if [ -f up-fails ]; then echo "pull access denied for api:kestravine-1" >&2; exit 1; fi
    echo " Container x  Started" >&2 ;;
  "compose -f docker-compose.yml ps --all") ;;
  "compose -f docker-compose.yml ps --all --format json") echo '[{"Service":"api","Name":"x","State":"running","Health":"healthy"}]' ;;
  "inspect --type container --format {{.Name}} {{.RestartCount}} -- x") echo "/x 0" ;;
  *) exit 9 ;;
esac
)";

// Each test gets a fresh home, the fake docker installed in the bed's fake binary directory, and
// one history entry whose remote directory name carries a random suffix.
class RollbackBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips the test unless all of the bed's SSH variables are set.
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
        home.emplace();
        remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker", remote_docker_script);
        // The random suffix keeps this test's remote directory apart from those of other or
        // leftover runs.
        name = "kvr-" + std::to_string(std::random_device()());
        entry.id = "hist-1";
        entry.version = "1";
        // The trailing slashes and the space in the name exercise path normalisation and quoting.
        // The assertions expect a directory "<name> dir" in the login directory.
        entry.remote_path = name + " dir///";
        // Recorded before project names were normalised; compose v2 refuses it as it stands.
        entry.project = "My Web's";
        entry.compose_yaml = "services:\n  api:\n    image: api:kestravine-1\n";
    }
    void TearDown() override
    {
        // home is emplaced only after the bed check, so a skipped test removes nothing on the
        // server.
        if (home)
            kv::testing::remote_stdout("rm -rf '" + name + " dir'");
    }

    // These are optional so that SetUp can skip before constructing them.
    std::optional<kv::testing::TemporaryHome> home;
    std::optional<kv::testing::FakeCommand> remote_docker;
    kv::testing::RecordingSink sink;
    std::atomic<bool> cancel{false};
    HistoryEntry entry;
    std::string name;
};

TEST_F(RollbackBed, RestoresTheComposeFileAndRestartsUnderTheEntrysProject)
{
    auto result = run_remote_rollback(sink, cancel, kv::testing::bed_ssh_settings(), entry);
    ASSERT_TRUE(result) << result.error().message;
    // There are no build or image steps, only transfer-config, run-compose and health, in that
    // order. The bare "log " entry is the empty output of ps --all.
    EXPECT_THAT(kv::testing::describe_events(sink),
        ElementsAre("step transfer-config active", "log \n📄 Restoring compose file...\n", "log ✓ SSH connected\n",
            "log ✓ docker-compose.yml restored\n", "step transfer-config done", "step run-compose active",
            "log \n🔄 Restarting containers...\n", "log  Container x  Started\n", "log \n📊 Container status:\n",
            "log ", "step run-compose done", "step health active",
            "log \n🩺 Health check...\n", "log ✓ 1개 컨테이너 정상 실행 중\n", "step health done"));
    std::string dir = "'" + name + " dir'";
    EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/docker-compose.yml"), entry.compose_yaml);
    // Each call must run in the restored directory under project "mywebs", which is the recorded
    // "My Web's" lower-cased with the space and apostrophe dropped.
    std::string where = kv::testing::remote_stdout("printf %s \"$HOME\"") + "/" + name + " dir|mywebs|";
    EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/calls"),
        where + "compose version\n" + where + "compose -f docker-compose.yml config -q\n" + where
            + "compose -f docker-compose.yml up -d --remove-orphans\n" + where + "compose -f docker-compose.yml ps --all\n"
            + where + "compose -f docker-compose.yml ps --all --format json\n" + where
            + "inspect --type container --format {{.Name}} {{.RestartCount}} -- x\n");
    // Afterwards the directory holds only the lock file, the fake's call log and the compose file.
    EXPECT_EQ(kv::testing::remote_stdout("ls -A " + dir), ".kestravine.lock\ncalls\ndocker-compose.yml\n") << "no .env is uploaded";
}

TEST_F(RollbackBed, ATildePathGoesToTheLoginDirectoryAsTheDeployDid)
{
    // The remote path is given with a leading "~/" and a trailing slash.
    entry.remote_path = "~/" + name + " dir/";
    auto result = run_remote_rollback(sink, cancel, kv::testing::bed_ssh_settings(), entry);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(kv::testing::remote_stdout("cat '" + name + " dir/docker-compose.yml'"), entry.compose_yaml);
    // The tilde must not become a literal directory inside the login directory.
    EXPECT_EQ(kv::testing::remote_stdout("ls -d './~/" + name + " dir' 2>/dev/null"), "") << "no directory named ~";
}

TEST_F(RollbackBed, AFailingUpFailsTheRestartWithComposesText)
{
    std::string dir = "'" + name + " dir'";
    // Creating the directory with up-fails beforehand makes the fake's up exit 1 with its pull
    // error.
    kv::testing::remote_stdout("mkdir " + dir + " && touch " + dir + "/up-fails");
    auto result = run_remote_rollback(sink, cancel, kv::testing::bed_ssh_settings(), entry);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::RunCompose);
    // The message carries compose's stderr text after the exit code.
    EXPECT_EQ(result.error().message, "docker compose up 실패 (code 1): pull access denied for api:kestravine-1");
    EXPECT_THAT(kv::testing::log_texts(sink), ::testing::Contains("pull access denied for api:kestravine-1\n"));
    // grep -c prints 0 when no recorded call contains "ps", so the run stopped right after up.
    EXPECT_EQ(kv::testing::remote_stdout("grep -c ps " + dir + "/calls"), "0\n") << "neither ps nor the health check ran";
}

TEST_F(RollbackBed, CancelStopsAfterTheRestoredFileWithoutRestarting)
{
    // A flag set before connecting would end the connecting itself.
    kv::testing::CancelOnLog cancelling{cancel, "SSH connected"};
    // The flag flips when the "SSH connected" log passes through CancelOnLog. The restore then
    // still completes, and the cancel is caught before compose.
    auto result = run_remote_rollback(cancelling, cancel, kv::testing::bed_ssh_settings(), entry);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::RunCompose);
    EXPECT_EQ(result.error().message, "롤백이 취소되었습니다.");
    std::string dir = "'" + name + " dir'";
    EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/docker-compose.yml"), entry.compose_yaml);
    // With no calls file, the fake docker never ran, not even for compose version.
    EXPECT_EQ(kv::testing::remote_stdout("ls -A " + dir), ".kestravine.lock\ndocker-compose.yml\n") << "no compose command ran";
}

}
}
