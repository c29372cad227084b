// Servers that fail under a running deploy's remote phase: a full disk under the upload, and
// a link that goes silent while compose up runs, beside one that is only slow.
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/run/remote_deploy.h"
#include "engine/ssh/socket.h"
#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/lossy_link.h"
#include "support/recording_sink.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// compose up takes as many seconds as the file up-seconds in the remote directory says,
// after leaving up-started there.
constexpr std::string_view remote_docker_script = R"sh(#!/bin/sh
case "$*" in
  "compose version") echo "Docker Compose version v2.26.1" ;;
  "compose -f docker-compose.yml config -q") ;;
  "compose -f docker-compose.yml up -d --remove-orphans")
    touch up-started; sleep "$(cat up-seconds 2>/dev/null || echo 0)"; echo "up done" ;;
  "compose -f docker-compose.yml ps --all") echo "NAME STATE" ;;
  "compose -f docker-compose.yml ps --all --format json") echo '{"Service":"api","Name":"x_api_1","State":"running","Health":""}' ;;
  "inspect --type container --format {{.Name}} {{.RestartCount}} -- x_api_1") echo "/x_api_1 0" ;;
  *) exit 9 ;;
esac
)sh";

// Each test gets a fresh home with a local compose file, the fake docker, and the server's login
// directory plus a random suffix for remote directory names.
class SshFaultsBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
        home.emplace();
        remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker", std::string(remote_docker_script));
        login_dir = kv::testing::remote_stdout("printf %s \"$HOME\"");
        suffix = std::to_string(std::random_device()() % 1000000);
        kv::testing::write_text_file(home->path() / "docker-compose.yml", "unused");
    }

    // Builds a job for the remote phase only, against the given SSH settings and remote path, with
    // project "faults" and a one-service compose text.
    RemoteDeployJob job(const records::SshRuntime& ssh, std::string remote_path, const std::atomic<bool>& cancel,
        EventSink& events)
    {
        RemoteDeployJob job{events, cancel};
        job.ssh = ssh;
        job.remote_path = std::move(remote_path);
        job.compose_path = (home->path() / "docker-compose.yml").string();
        job.project = "faults";
        job.compose_yaml = "services:\n  api:\n    image: api:1\n";
        return job;
    }

    // A directory of the server's login directory prepared for compose up, removed afterwards.
    std::string remote_dir(std::string_view name, int up_seconds)
    {
        // For example, login directory /home/u, name "cut" and suffix 42 give /home/u/cut-42.
        std::string dir = fmt::format("{}/{}-{}", login_dir, name, suffix);
        // up-seconds sets how long the fake's compose up sleeps in this directory.
        kv::testing::remote_stdout(fmt::format("mkdir -p '{}' && echo {} > '{}/up-seconds'", dir, up_seconds, dir));
        // Recording the directory lets TearDown remove it even when an assertion ends the test
        // early.
        made.push_back(dir);
        return dir;
    }

    void TearDown() override
    {
        for (const std::string& dir : made)
            kv::testing::remote_stdout("rm -rf '" + dir + "'");
    }

    std::optional<kv::testing::TemporaryHome> home;
    std::optional<kv::testing::FakeCommand> remote_docker;
    std::string login_dir, suffix;
    std::vector<std::string> made;
};

// A small file system, writable for the server's account and already full.
class FullFileSystem {
public:
    // Mounts a 64 KiB tmpfs over a temporary directory and fills it, so any write into it fails
    // for lack of space.
    FullFileSystem()
        : mount_point("kv-full")
        , path(mount_point.path().string())
    {
        ::chmod(path.c_str(), 0755);
        // Mounting needs root. On failure, mounted stays false and the test skips.
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
            return;
        mounted = true;
        (void)kv::testing::run_program("sh", {"-c", "dd if=/dev/zero of=\"$1/filler\" bs=4096 2>/dev/null; true", "sh", path});
    }
    // The destructor body runs before mount_point is destroyed, so the directory is unmounted
    // before it is removed. MNT_DETACH keeps the unmount from failing while the file system is
    // still in use.
    ~FullFileSystem()
    {
        if (mounted)
            ::umount2(path.c_str(), MNT_DETACH);
    }
    // mount_point is declared before path, so it is already constructed when path is initialised
    // from it.
    kv::testing::TemporaryDirectory mount_point;
    std::string path;
    bool mounted = false;
};

TEST_F(SshFaultsBed, UploadIntoAFullFileSystemFailsTheConfigurationStepWithTheServersText)
{
    FullFileSystem full;
    if (!full.mounted)
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    kv::testing::RecordingSink sink;
    std::atomic<bool> cancel{false};
    // The local mount path is used as the remote path, so this needs the bed's server to see this
    // machine's file system.
    auto result = run_remote_deploy(job(kv::testing::bed_ssh_settings(), full.path, cancel, sink));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::TransferConfig);
    EXPECT_THAT(result.error().message, StartsWith("SCP 쓰기 실패: "));
    // The message must include the server's own error text for the uploaded file.
    EXPECT_THAT(result.error().message, HasSubstr(full.path + "/docker-compose.yml: No space left on device"));
}

// The silent run fails within the silence limit plus one keepalive period after the link went
// quiet, while a compose up that is quiet for longer than that on a live link still succeeds.
TEST_F(SshFaultsBed, SilentLinkDuringComposeUpFailsTheRunWhileASlowLiveOneFinishes)
{
    kv::testing::LossyLink link;
    ASSERT_TRUE(link.start());
    // 600 seconds keeps the cut run's compose up going far past the bound, so only silence
    // detection can end that run.
    const std::string cut_dir = remote_dir("cut", 600);
    const auto quiet_for = server_silence_limit + keepalive_period;
    // The slow run's up stays quiet 5 seconds longer than silence limit plus keepalive period, the
    // span within which the cut run must fail.
    const std::string slow_dir = remote_dir("slow", static_cast<int>(quiet_for.count()) + 5);

    std::atomic<bool> cancel{false};
    kv::testing::RecordingSink slow_sink;
    // The slow run connects to the bed directly, and the cut run goes through the link. Both share
    // one cancel flag that stays false.
    auto slow = std::async(std::launch::async, [&] {
        return run_remote_deploy(job(kv::testing::bed_ssh_settings(), slow_dir, cancel, slow_sink));
    });

    kv::testing::RecordingSink cut_sink;
    auto cut = std::async(std::launch::async, [&] { return run_remote_deploy(job(link.settings(), cut_dir, cancel, cut_sink)); });
    const auto begun = Clock::now();
    // Polls for up to 20 s for the fake's up-started marker. The link is cut only once compose up
    // runs, which puts the failure in RunCompose. Reading the marker locally again needs the
    // server to share this file system.
    while (!std::filesystem::exists(cut_dir + "/up-started") && Clock::now() - begun < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(std::filesystem::exists(cut_dir + "/up-started"));
    ASSERT_TRUE(link.blackhole());
    const auto silent_since = Clock::now();

    // The bound allows 5 s of slack beyond silence limit plus one keepalive period.
    const auto bound = server_silence_limit + keepalive_period + std::chrono::seconds(5);
    ASSERT_EQ(cut.wait_for(bound), std::future_status::ready) << "the silent link held the run";
    const auto waited = Clock::now() - silent_since;
    auto cut_result = cut.get();
    ASSERT_FALSE(cut_result);
    EXPECT_EQ(cut_result.error().step, DeployStep::RunCompose);
    EXPECT_THAT(cut_result.error().message, StartsWith("서버와의 연결이 끊어졌습니다: ")) << cut_result.error().message;
    // The failure must come no earlier than silence limit minus one keepalive period, so the run
    // really waited out the silence.
    EXPECT_GT(waited, server_silence_limit - keepalive_period);

    // The slow run on a live link must succeed, although its up printed nothing for longer than
    // the silence limit.
    auto slow_result = slow.get();
    EXPECT_TRUE(slow_result) << slow_result.error().message;
}

}
}
