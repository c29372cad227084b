// The deploy run up to the remote phase, with a scripted local docker and a server that
// refuses connections (port 1), so every run here ends before any remote work.
#include "engine/run/deploy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/bed.h"
#include "support/environment.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using kv::testing::LocalFakeBin;
using ::testing::ElementsAre;

const std::string refused = "TCP 연결 실패 (127.0.0.1:1): Connection refused (os error 111)";

// Each test calls run_deploy directly with a recording sink, a scripted docker and a compose file
// holding one built service and one pulled service.
class DeployRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The scripted docker appends its arguments as one line to the file named by KV_FAKE_CALLS
        // and prints built, so calls() shows each docker command line and the build log carries
        // built.
        LocalFakeBin::get().install("docker", "echo \"$*\" >> \"$KV_FAKE_CALLS\"\necho built\n");
        compose = project.path() / "docker-compose.yml";
        // api has a build section and db has only an image, which is what decides the build list.
        kv::testing::write_text_file(compose, "services:\n  api:\n    build: .\n  db:\n    image: postgres:16\n");
        config.compose_path = compose.string();
        config.remote_path = "/srv/app";
        config.ssh_config.host = "127.0.0.1";
        config.ssh_config.port = 1;
        config.ssh_config.username = "deployer";
        // The third field marks api as having a Dockerfile and db as not having one.
        config.selected_images = {{"api", "team/api:1", true, {}, {}}, {"db", "postgres:16", false, {}, {}}};
    }
    void TearDown() override { LocalFakeBin::get().remove("docker"); }

    records::DeployResult run()
    {
        return run_deploy(sink, state, config);
    }
    std::string calls() const { return kv::testing::read_text_file(project.path() / "calls"); }

    kv::testing::TemporaryDirectory project;
    // Declared after project because members are built in declaration order and this path comes
    // from project.
    kv::testing::ScopedEnv calls_file{"KV_FAKE_CALLS", (project.path() / "calls").string()};
    std::filesystem::path compose;
    records::DeployConfig config;
    kv::testing::RecordingSink sink;
    // One state is shared by every run in a test; it carries the cancel flag and the build child's
    // pid, the latter guarded by build_child_lock.
    DeployState state;
};

TEST_F(DeployRun, BuildsOnlyImagesWithABuildSectionThenGoesRemote)
{
    state.cancel_requested = true; // forgotten: a run starts by clearing it
    {
        std::lock_guard guard(state.build_child_lock);
        state.build_child_pid = 12345;
    }
    auto result = run();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, refused);
    // There is exactly one docker call: db is pulled, so only api is built.
    EXPECT_EQ(calls(), "compose -f " + compose.string() + " build api\n");
    EXPECT_THAT(kv::testing::describe_events(sink),
        ElementsAre("step start active", "log 🚀 Starting deployment...\n", "log Target: deployer@127.0.0.1:1 → /srv/app\n\n",
            "step start done", "step build active", "log Building service: api...\n", "log built\n",
            "log ✓ Build completed: api\n", "step build done", "step transfer-images active",
            "log \n📦 Transferring images (gzip)...\n", "step transfer-images error: " + refused, "step done error: " + refused,
            "log \n❌ Error: " + refused + "\n"));
    // The pid was set to 12345 before the run and is empty afterwards, so the run leaves no stale
    // build child recorded.
    EXPECT_FALSE(state.build_child_pid);
}

TEST_F(DeployRun, NothingToBuildStartsTheRemotePhaseWithTheConfiguration)
{
    config.selected_images = {{"db", "postgres:16", false, {}, {}}};
    // Port 0 appears as 22 in the target line checked below, so it falls back to the SSH default.
    config.ssh_config.port = 0;
    config.ssh_config.host = "127.0.0.1";
    EXPECT_FALSE(run_deploy(sink, state, config).success);
    // No docker call happens at all, since the only image has no build section.
    EXPECT_EQ(calls(), "");
    auto events = kv::testing::describe_events(sink);
    ASSERT_GE(events.size(), 6u);
    EXPECT_EQ(events[2], "log Target: deployer@127.0.0.1:22 → /srv/app\n\n");
    EXPECT_EQ(events[3], "step start done");
    // With nothing to build, the build step goes straight to done without an active event, and the
    // run fails at transfer-config rather than transfer-images.
    EXPECT_EQ(events[4], "step build done");
    EXPECT_THAT(events[5], ::testing::StartsWith("step transfer-config error: TCP 연결 실패 (127.0.0.1:22): "));
}

TEST_F(DeployRun, StartAndRewriteFailures)
{
    struct Case {
        std::string name;
        std::optional<std::string> compose_text; // nothing: the file is missing
        std::string message;
        std::vector<std::string> events;
        std::string calls;
    };
    std::string missing = "compose 파일 로드 실패: No such file or directory (os error 2)";
    // Byte 0xff cannot start a UTF-8 sequence, so the second case's compose text is refused while
    // loading, before the file is parsed.
    std::string not_utf8 = "compose 파일 로드 실패: stream did not contain valid UTF-8";
    std::vector<Case> cases = {
        {"missing file", std::nullopt, missing,
            {"step start active", "log 🚀 Starting deployment...\n", "log Target: deployer@127.0.0.1:1 → /srv/app\n\n",
                "step start error: " + missing, "step done error: " + missing, "log \n❌ Error: " + missing + "\n"},
            ""},
        {"not UTF-8", std::string("services:\n  api: \xff\n"), not_utf8,
            {"step start active", "log 🚀 Starting deployment...\n", "log Target: deployer@127.0.0.1:1 → /srv/app\n\n",
                "step start error: " + not_utf8, "step done error: " + not_utf8, "log \n❌ Error: " + not_utf8 + "\n"},
            ""},
    };
    // Each case removes the compose file and the calls file and uses its own sink, so nothing
    // carries over from the fixture's compose or from an earlier case.
    for (const auto& test : cases) {
        kv::testing::RecordingSink own;
        std::filesystem::remove(compose);
        std::filesystem::remove(project.path() / "calls");
        if (test.compose_text)
            kv::testing::write_text_file(compose, *test.compose_text);
        auto result = run_deploy(own, state, config);
        EXPECT_FALSE(result.success) << test.name;
        EXPECT_EQ(result.error, test.message) << test.name;
        EXPECT_EQ(kv::testing::describe_events(own), test.events) << test.name;
        EXPECT_EQ(calls(), test.calls) << test.name;
    }
    // The part before the NUL names a good compose file; the path as sent names none.
    kv::testing::write_text_file(compose, "services:\n  api:\n    image: api\n");
    records::DeployConfig cut = config;
    // The explicit length of 3 keeps the NUL; built from a plain char pointer, the string would
    // stop at the NUL and append nothing.
    cut.compose_path += std::string("\0.x", 3);
    kv::testing::RecordingSink own;
    auto result = run_deploy(own, state, cut);
    // The check is on the path as sent, so the loader rejects it instead of opening the file named
    // by the part before the NUL.
    EXPECT_EQ(result.error, "compose 파일 로드 실패: file name contained an unexpected NUL byte");
    EXPECT_EQ(calls(), "");
}

TEST_F(DeployRun, OptionLikeNamesAreRefusedBeforeAnyDockerRuns)
{
    struct Case {
        records::ImageInfo image;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"--pull", "team/api:1", true, {}, {}}, "서비스 이름은 '-'로 시작할 수 없습니다: --pull"},
        {{"api", "--output=/tmp/x", true, {}, {}}, "이미지 이름은 '-'로 시작할 수 없습니다: --output=/tmp/x"},
    };
    for (const auto& test : cases) {
        kv::testing::RecordingSink own;
        std::filesystem::remove(project.path() / "calls");
        config.selected_images = {test.image};
        auto result = run_deploy(own, state, config);
        EXPECT_EQ(result.error, test.message);
        EXPECT_THAT(kv::testing::describe_events(own), ::testing::Contains("step start error: " + test.message));
        // Names like these are refused during the start step, so the docker calls file stays
        // empty.
        EXPECT_EQ(calls(), "") << "no docker process ran";
    }
    // Only what the run builds reaches docker's command lines.
    std::filesystem::remove(project.path() / "calls");
    // -db and -postgres would be refused if they were built, but db is only pulled, so the run
    // builds api alone and fails only at the connection.
    config.selected_images = {{"api", "team/api:1", true, {}, {}}, {"-db", "-postgres", false, {}, {}}};
    EXPECT_EQ(run().error, refused);
    EXPECT_EQ(calls(), "compose -f " + compose.string() + " build api\n");
}

TEST_F(DeployRun, BrokenComposeFileFailsAfterTheBuildAndBeforeConnecting)
{
    // An unbalanced YAML flow sequence: loading succeeds and the build runs, and the parse fails
    // only afterwards.
    kv::testing::write_text_file(compose, "services: [unclosed\n");
    auto result = run();
    EXPECT_FALSE(result.success);
    ASSERT_TRUE(result.error);
    EXPECT_THAT(*result.error, ::testing::StartsWith("compose 파싱 실패: "));
    EXPECT_EQ(calls(), "compose -f " + compose.string() + " build api\n");
    auto events = kv::testing::describe_events(sink);
    ASSERT_GE(events.size(), 3u);
    // The parse failure follows build done directly, with no transfer-images step, and is reported
    // under transfer-config; the last two events are the done error and the error log.
    EXPECT_EQ(events[events.size() - 4], "step build done");
    EXPECT_THAT(events[events.size() - 3], ::testing::StartsWith("step transfer-config error: compose 파싱 실패: "));
}

TEST_F(DeployRun, BuildFailureEndsTheRunAtBuild)
{
    // Replaces the scripted docker with one that exits 2, and the run reports that code in its
    // message.
    LocalFakeBin::get().install("docker", "exit 2\n");
    auto result = run();
    EXPECT_EQ(result.error, "빌드 실패 (code 2)");
    auto events = kv::testing::describe_events(sink);
    // The last three events form the fixed error tail: the failing step, done, and the error log
    // line.
    EXPECT_THAT(std::vector<std::string>(events.end() - 3, events.end()),
        ElementsAre("step build error: 빌드 실패 (code 2)", "step done error: 빌드 실패 (code 2)",
            "log \n❌ Error: 빌드 실패 (code 2)\n"));
}

}
}
