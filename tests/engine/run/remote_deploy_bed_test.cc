// The remote phase against the bed's sshd with a scripted remote docker (no engines needed):
// block order, uploads, compose logging, quoting and the cancel points.
#include "engine/run/remote_deploy.h"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/bed.h"
#include "support/cancel_on_log.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::ElementsAre;

constexpr std::string_view compose_yaml = "services:\n  api:\n    image: api:kestravine-1\n";

// Answers the compose commands the phase runs and notes where and how each was run.
constexpr std::string_view remote_docker_script = R"(#!/bin/sh
echo "$PWD|$COMPOSE_PROJECT_NAME|$*" >> calls
case "$*" in
  "compose version") echo "Docker Compose version v2.26.1" ;;
  "compose -f docker-compose.yml config -q") echo "config warning on stderr" >&2 ;;
  "compose -f docker-compose.yml up -d --remove-orphans") echo "up output"; echo "up progress on stderr" >&2 ;;
  "compose -f docker-compose.yml ps --all") echo "NAME STATE" ;;
  "compose -f docker-compose.yml ps --all --format json")
    if [ -f ps-row ]; then cat ps-row; else echo '{"Service":"api","Name":"x_api_1","State":"running","Health":""}'; fi ;;
  "inspect --type container --format {{.Name}} {{.RestartCount}} -- x_api_1") echo "/x_api_1 0" ;;
  *) exit 9 ;;
esac
)";

class RemoteDeployBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
        home.emplace();
        remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker", remote_docker_script);
        name = "kvt-" + std::to_string(std::random_device()());
        kv::testing::write_text_file(project.path() / "docker-compose.yml", "unused");
    }
    void TearDown() override
    {
        if (home)
            kv::testing::remote_stdout("rm -rf '" + name + "' '~/" + name + "'");
    }

    RemoteDeployJob job(std::string remote_path, EventSink* events = nullptr)
    {
        RemoteDeployJob job{events ? *events : sink, cancel};
        job.ssh = kv::testing::bed_ssh_settings();
        job.remote_path = std::move(remote_path);
        job.compose_path = (project.path() / "docker-compose.yml").string();
        job.project = "it's my app";
        job.compose_yaml = std::string(compose_yaml);
        return job;
    }

    std::optional<kv::testing::TemporaryHome> home;
    std::optional<kv::testing::FakeCommand> remote_docker;
    kv::testing::TemporaryDirectory project;
    kv::testing::RecordingSink sink;
    std::atomic<bool> cancel{false};
    std::string name;
};

TEST_F(RemoteDeployBed, RunsEveryBlockInOrderWithQuotedValues)
{
    kv::testing::write_text_file(project.path() / ".env", "TOKEN=secret\n");
    // "~/" addresses the login directory, where the remote commands start.
    auto result = run_remote_deploy(job("~/" + name + "///"));
    ASSERT_TRUE(result) << result.error().message;

    EXPECT_THAT(kv::testing::describe_events(sink),
        ElementsAre("log ✓ SSH connected\n", "step transfer-images done", "step transfer-config active",
            "log \n📄 Transferring configuration files...\n", "log ✓ docker-compose.yml transferred\n",
            "log ✓ .env file transferred\n", "step transfer-config done", "step run-compose active",
            "log \n🔄 Running docker-compose on server...\n", "log config warning on stderr\n", "log up output\n",
            "log up progress on stderr\n",
            "log \n📊 Container status:\n", "log NAME STATE\n", "step run-compose done", "step health active",
            "log \n🩺 Health check...\n", "log ✓ 1개 컨테이너 정상 실행 중\n", "step health done"));

    std::string dir = name;
    EXPECT_EQ(kv::testing::remote_stdout("ls -d '~/" + name + "' 2>/dev/null"), "") << "no directory named ~";
    EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/docker-compose.yml"), compose_yaml);
    EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/.env"), "TOKEN=secret\n");
    EXPECT_EQ(kv::testing::remote_stdout("stat -c %a " + dir + "/docker-compose.yml " + dir + "/.env"), "644\n600\n");
    std::string home_dir = kv::testing::remote_stdout("printf %s \"$HOME\"");
    std::string where = home_dir + "/" + name + "|it's my app|";
    EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/calls"),
        where + "compose version\n" + where + "compose -f docker-compose.yml config -q\n" + where
            + "compose -f docker-compose.yml up -d --remove-orphans\n" + where + "compose -f docker-compose.yml ps --all\n"
            + where + "compose -f docker-compose.yml ps --all --format json\n" + where
            + "inspect --type container --format {{.Name}} {{.RestartCount}} -- x_api_1\n");
}

TEST_F(RemoteDeployBed, LoginDirectoryAndDashDirectoriesAreAddressedAsTyped)
{
    std::string home_dir = kv::testing::remote_stdout("printf %s \"$HOME\"");
    ASSERT_EQ(kv::testing::remote_stdout("ls -d docker-compose.yml calls 2>/dev/null"), "") << "the login directory is in use";
    struct Case {
        std::string typed;
        std::string lands_in; // relative to the login directory
    };
    const std::vector<Case> cases = {
        {"~/" + name + "/apps/shop/", name + "/apps/shop"},
        {"-" + name, "-" + name},
        {"~", "."},
    };
    for (const Case& c : cases) {
        auto result = run_remote_deploy(job(c.typed));
        ASSERT_TRUE(result) << c.typed << ": " << result.error().message;
        std::string dir = "./'" + c.lands_in + "'";
        EXPECT_EQ(kv::testing::remote_stdout("cat " + dir + "/docker-compose.yml"), compose_yaml) << c.typed;
        std::string calls = kv::testing::remote_stdout("cat " + dir + "/calls");
        EXPECT_THAT(calls, ::testing::StartsWith(home_dir + (c.lands_in == "." ? "" : "/" + c.lands_in) + "|it's my app|compose version\n"))
            << c.typed;
        kv::testing::remote_stdout("rm -f " + dir + "/docker-compose.yml " + dir + "/calls");
    }
    EXPECT_EQ(kv::testing::remote_stdout("ls -d './~/" + name + "' 2>/dev/null"), "") << "no directory named ~";
    kv::testing::remote_stdout("rm -rf './-" + name + "'");
}

TEST_F(RemoteDeployBed, AnEnvironmentFileAlreadyOnTheServerIsReplacedWholeAsSixHundred)
{
    kv::testing::remote_stdout("mkdir -p " + name + " && echo OLD=1 > " + name + "/.env && chmod 644 " + name + "/.env");
    std::string old_inode = kv::testing::remote_stdout("stat -c %i " + name + "/.env");
    kv::testing::write_text_file(project.path() / ".env", "TOKEN=new\n");
    auto result = run_remote_deploy(job(name));
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(kv::testing::remote_stdout("cat " + name + "/.env"), "TOKEN=new\n");
    EXPECT_EQ(kv::testing::remote_stdout("stat -c %a " + name + "/.env"), "600\n");
    // Renamed into place, not written over: a reader sees the old file or the new one.
    EXPECT_NE(kv::testing::remote_stdout("stat -c %i " + name + "/.env"), old_inode);
    EXPECT_EQ(kv::testing::remote_stdout("ls -A " + name + " | grep -c kestravine-"), "0\n");
}

TEST_F(RemoteDeployBed, MissingEnvironmentFileIsSkippedSilently)
{
    RemoteDeployJob missing = job(name);
    missing.env_file_path = (project.path() / "absent.env").string();
    ASSERT_TRUE(run_remote_deploy(std::move(missing)));
    auto logs = kv::testing::log_texts(sink);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "✓ .env file transferred\n"), 0);
    EXPECT_EQ(kv::testing::remote_stdout("ls -A " + name), ".kestravine.lock\ncalls\ndocker-compose.yml\n");
}

TEST_F(RemoteDeployBed, ADefaultEnvFileLinkedOutOfTheFolderNeverReachesTheServer)
{
    std::filesystem::create_directories(home->path() / ".ssh");
    kv::testing::write_text_file(home->path() / ".ssh" / "id_ed25519", "-----BEGIN OPENSSH PRIVATE KEY----- fake\n");
    std::filesystem::create_symlink(home->path() / ".ssh" / "id_ed25519", project.path() / ".env");
    auto result = run_remote_deploy(job(name));
    ASSERT_TRUE(result) << result.error().message;
    auto logs = kv::testing::log_texts(sink);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "⚠ .env 업로드 생략: 링크가 compose 파일 폴더 밖을 가리킵니다\n"), 1);
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "✓ .env file transferred\n"), 0);
    EXPECT_EQ(kv::testing::remote_stdout("ls -A " + name), ".kestravine.lock\ncalls\ndocker-compose.yml\n");
    EXPECT_EQ(kv::testing::remote_stdout("grep -rl 'PRIVATE KEY' " + name + " 2>/dev/null"), "");

    // A link that stays inside the folder is uploaded as before.
    std::filesystem::remove(project.path() / ".env");
    kv::testing::write_text_file(project.path() / "prod.env", "TOKEN=inside\n");
    std::filesystem::create_symlink("prod.env", project.path() / ".env");
    ASSERT_TRUE(run_remote_deploy(job(name)));
    EXPECT_EQ(kv::testing::remote_stdout("cat " + name + "/.env"), "TOKEN=inside\n");
}

TEST_F(RemoteDeployBed, StepErrors)
{
    {
        auto result = run_remote_deploy(job("///"));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().step, DeployStep::TransferConfig);
        EXPECT_THAT(result.error().message, ::testing::StartsWith("원격 디렉터리 생성 실패: mkdir: "));
    }
    {
        kv::testing::remote_stdout("mkdir " + name + " && echo '{\"Service\":\"api\",\"State\":\"Exited\"}' > " + name
            + "/ps-row");
        auto result = run_remote_deploy(job(name));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().step, DeployStep::Health);
        EXPECT_EQ(result.error().message, "비정상 컨테이너: api: Exited");
    }
}

TEST_F(RemoteDeployBed, CancelAfterTheImagesStopsBeforeAnyUpload)
{
    // A flag set before connecting would end the connecting itself.
    kv::testing::CancelOnLog cancelling{cancel, "SSH connected"};
    auto result = run_remote_deploy(job(name, &cancelling));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::TransferConfig);
    EXPECT_EQ(result.error().message, "배포가 취소되었습니다.");
    EXPECT_THAT(kv::testing::describe_events(cancelling), ElementsAre("log ✓ SSH connected\n", "step transfer-images done"));
    EXPECT_EQ(kv::testing::remote_stdout("ls -d " + name + " 2>/dev/null"), "");
}

// Sets the cancel flag when the compose file's upload is logged, as a cancel during the
// configuration upload would.
class CancelAfterComposeUpload final : public kv::testing::RecordingSink {
public:
    explicit CancelAfterComposeUpload(std::atomic<bool>& cancel)
        : cancel_(cancel)
    {
    }
    void emit(std::string_view name, std::string_view payload_json) override
    {
        RecordingSink::emit(name, payload_json);
        if (payload_json.find("docker-compose.yml transferred") != std::string_view::npos)
            cancel_ = true;
    }

private:
    std::atomic<bool>& cancel_;
};

TEST_F(RemoteDeployBed, CancelDuringTheUploadStopsBeforeTheRestart)
{
    kv::testing::write_text_file(project.path() / ".env", "TOKEN=secret\n");
    CancelAfterComposeUpload cancelling{cancel};
    auto result = run_remote_deploy(job(name, &cancelling));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::RunCompose);
    EXPECT_EQ(result.error().message, "배포가 취소되었습니다.");
    auto events = kv::testing::describe_events(cancelling);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "log ✓ .env file transferred\n");
    EXPECT_EQ(events.back(), "step transfer-config done");
    EXPECT_EQ(kv::testing::remote_stdout("ls -A " + name), ".env\n.kestravine.lock\ndocker-compose.yml\n")
        << "no compose command ran";
}

}
}
