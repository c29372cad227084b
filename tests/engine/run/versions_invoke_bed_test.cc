// Versions under clocks that jump, runs that overlap and image names that deployments share:
// headless runners on the bed's real engines, the clock moved with libfaketime.
#include <csignal>
#include <deque>
#include <future>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/clock.h"
#include "base/file.h"
#include "base/trim.h"
#include "base/u128.h"
#include "engine/run/history.h"
#include "engine/run/remote_lock.h"
#include "engine/ssh/channel.h"
#include "json/writer.h"
#include "records/data_files.h"
#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/invocation.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The test skips when this library file is absent.
constexpr std::string_view libfaketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
// These are substrings the tests look for in the runner's stderr.
constexpr std::string_view clock_behind_line = "Local clock is behind the newest version";
constexpr std::string_view waiting_line = "⏳ Another run is using";

using Environment = std::vector<std::pair<std::string, std::string>>;

// The runner's wall clock moved (offset such as "-1d") or frozen at a date; its monotonic
// clock, which bounds the waits, is left alone.
Environment faked_clock(std::string_view spec)
{
    // FAKETIME_DONT_FAKE_MONOTONIC tells libfaketime to leave the monotonic clock real, so only
    // wall time is shifted.
    return {{"LD_PRELOAD", std::string(libfaketime)}, {"FAKETIME", std::string(spec)},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
}

// Records a test failure when the command failed, then returns its output or an empty string so
// the caller can continue.
std::string checked(const Result<std::string>& output)
{
    EXPECT_TRUE(output) << output.error();
    return output.value_or("");
}

// One deployment on the bed: its own folder, remote directory and id; the image name is the
// fixture's, shared by every deployment of a test.
struct Deployment {
    std::string id;
    std::filesystem::path folder;
    std::string remote_dir;
    std::string project;
};

// Each test gets a fresh home with the bed's docker first on the login path. It also gets a
// repository name unique to the test, such as "kvver123/web", which all its deployments share, and
// the server's login directory.
class VersionsInvokeBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_LOCAL_DOCKER_HOST",
            "KV_SERVER_DOCKER_HOST", "KV_DOCKER_BIN", "KV_BASE_IMAGE", "KV_SSH_FAKE_BIN");
        if (!std::filesystem::exists(libfaketime))
            GTEST_SKIP() << "libfaketime is missing (package faketime)";
        home.emplace();
        kv::testing::put_first_on_login_path(home->path(), kv::testing::bed_var("KV_DOCKER_BIN"));
        suffix = std::to_string(std::random_device()() % 1000000);
        repository = "kvver" + suffix + "/web";
        login_dir = kv::testing::remote_stdout("printf %s \"$HOME\"");
    }

    void TearDown() override
    {
        // A skipped test never emplaced home and created nothing to remove.
        if (!home)
            return;
        for (const Deployment& deployment : deployments) {
            // Each deployment's compose project is brought down under its own project name before
            // its directory is removed, so no container outlives the test.
            kv::testing::remote_stdout("cd '" + deployment.remote_dir + "' 2>/dev/null && COMPOSE_PROJECT_NAME='"
                + deployment.project + "' docker compose down >/dev/null 2>&1; rm -rf '" + deployment.remote_dir + "'");
        }
        // On the server and on the local engine, every tag of the test's repository is removed.
        // rmi runs only when at least one tag was listed beyond the two fixed arguments.
        for (auto* side : {&kv::testing::server_docker, &kv::testing::local_docker}) {
            std::vector<std::string> arguments{"rmi", "-f"};
            std::istringstream lines(checked((*side)({"image", "ls", "--format", "{{.Repository}}:{{.Tag}}", "--filter",
                "reference=" + repository + ":*"})));
            for (std::string line; std::getline(lines, line);)
                arguments.push_back(line);
            if (arguments.size() > 2)
                (void)(*side)(arguments);
        }
    }

    // A deployment whose image carries marker in /marker.
    Deployment& add_deployment(std::string_view name, std::string_view marker)
    {
        // For example, name "shop" and suffix 123 give id "dep-shop123", folder <root>/shop123,
        // remote directory <login>/kvver-shop123 and project "shop123".
        Deployment deployment{"dep-" + std::string(name) + suffix, project_root.path() / (std::string(name) + suffix),
            login_dir + "/kvver-" + std::string(name) + suffix, std::string(name) + suffix};
        std::filesystem::create_directories(deployment.folder);
        // The marker baked into the image lets a tag be traced back to the deployment that built
        // it. The trap lets the container stop at once on TERM.
        kv::testing::write_text_file(deployment.folder / "Dockerfile",
            fmt::format("FROM {}\nRUN echo {} > /marker\nCMD [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n",
                kv::testing::bed_var("KV_BASE_IMAGE"), marker));
        // Every deployment's compose file names the same image "<repository>:1", so deployments
        // collide on the name.
        kv::testing::write_text_file(deployment.folder / "docker-compose.yml",
            fmt::format("services:\n  web:\n    build: .\n    image: {}:1\n", repository));
        deployments.push_back(std::move(deployment));
        // A deque keeps references returned here valid as more deployments are added, where a
        // vector could reallocate.
        return deployments.back();
    }

    std::string ssh_json() const
    {
        return fmt::format(R"({{"host":"{}","port":{},"username":"{}","privateKeyPath":"{}"}})",
            kv::testing::bed_var("KV_SSH_HOST"), kv::testing::bed_var("KV_SSH_PORT"), kv::testing::bed_var("KV_SSH_USER"),
            kv::testing::bed_var("KV_SSH_KEY"));
    }

    std::string deploy_args(const Deployment& deployment) const
    {
        // A single selected image with a Dockerfile, uncompressed transfer and the bed's SSH
        // settings.
        return fmt::format(R"({{"config":{{"deploymentId":"{}","composePath":"{}","selectedImages":[{{"service":"web","image":"{}:1","hasDockerfile":true}}],"remotePath":"{}","compress":false,"sshConfig":{}}}}})",
            deployment.id, (deployment.folder / "docker-compose.yml").string(), repository, deployment.remote_dir, ssh_json());
    }

    // Runs the headless runner with the local docker host set and the extra variables appended.
    // while_running gets the runner's pid and the error output written so far, so a test can act
    // mid-run.
    kv::testing::Invocation invoke(std::string_view command, std::string_view args, Environment extra = {},
        const std::function<void(pid_t, const std::string&)>& while_running = {})
    {
        kv::testing::InvokeSetup setup;
        setup.home = home->path();
        setup.environment = {{"DOCKER_HOST", kv::testing::bed_var("KV_LOCAL_DOCKER_HOST")}};
        setup.environment.insert(setup.environment.end(), extra.begin(), extra.end());
        setup.while_running = while_running;
        return kv::testing::invoke(setup, {std::string(command), std::string(args)});
    }

    kv::testing::Invocation deploy(const Deployment& deployment, Environment extra = {},
        const std::function<void(pid_t, const std::string&)>& while_running = {})
    {
        return invoke("deploy", deploy_args(deployment), std::move(extra), while_running);
    }

    void expect_success(const kv::testing::Invocation& run)
    {
        // Success is exactly this one JSON line on stdout. On mismatch, stderr is shown.
        EXPECT_EQ(run.out, "{\"ok\":{\"success\":true}}\n") << run.err;
    }

    // The deployment's history entries, newest first.
    std::vector<HistoryEntry> history_of(const Deployment& deployment)
    {
        auto entries = load_history();
        EXPECT_TRUE(entries) << entries.error();
        std::vector<HistoryEntry> own;
        for (const HistoryEntry& entry : entries.value_or(std::vector<HistoryEntry>{})) {
            if (entry.deployment_id == deployment.id)
                own.push_back(entry);
        }
        // The stable sort by creation time, newest first, keeps the file's order among equal
        // times.
        std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.created_at_ms > b.created_at_ms; });
        return own;
    }

    // For example, version 1700000000000 gives "<repository>:kestravine-1700000000000".
    std::string tag_of(const HistoryEntry& entry) const { return repository + ":kestravine-" + entry.version; }

    bool on_server(std::string_view reference)
    {
        // image inspect fails when the reference is absent on the server.
        return kv::testing::server_docker({"image", "inspect", "--format", "{{.Id}}", std::string(reference)}).has_value();
    }

    // What the image's /marker says on the server.
    std::string marker_on_server(std::string_view reference)
    {
        return base::trim(checked(kv::testing::server_docker({"run", "--rm", std::string(reference), "cat", "/marker"})));
    }

    std::string running_image(const Deployment& deployment)
    {
        // The running container is found through compose's project label. An empty result means
        // none runs.
        std::string id = base::trim(checked(kv::testing::server_docker(
            {"ps", "-q", "--filter", "label=com.docker.compose.project=" + deployment.project})));
        if (id.empty())
            return {};
        return base::trim(checked(kv::testing::server_docker({"inspect", "--format", "{{.Config.Image}}", id})));
    }

    std::optional<kv::testing::TemporaryHome> home;
    kv::testing::TemporaryDirectory project_root;
    std::string suffix, repository, login_dir;
    std::deque<Deployment> deployments;
};

TEST_F(VersionsInvokeBed, AClockBehindDeploysAVersionNewerThanTheServersAndPruningKeepsIt)
{
    Deployment& shop = add_deployment("shop", "shop");
    for (int run = 0; run < 3; ++run)
        expect_success(deploy(shop));

    // "-1d" sets the runner's wall clock a day behind the three versions already deployed.
    kv::testing::Invocation behind = deploy(shop, faked_clock("-1d"));
    expect_success(behind);
    EXPECT_THAT(behind.err, HasSubstr(clock_behind_line));

    std::vector<HistoryEntry> history = history_of(shop);
    ASSERT_EQ(history.size(), 4u);
    const HistoryEntry& latest = history.front();
    // Compared as 128-bit decimals, the version from the run with the clock behind still exceeds
    // every older one.
    for (size_t older = 1; older < history.size(); ++older)
        EXPECT_GT(*base::parse_u128_decimal(latest.version), *base::parse_u128_decimal(history[older].version));
    EXPECT_TRUE(on_server(tag_of(latest))) << behind.err;
    EXPECT_EQ(running_image(shop), tag_of(latest));
    // The tag the running container uses must still exist on the server after pruning.
    EXPECT_TRUE(on_server(running_image(shop))) << "the compose file names a tag that was pruned";
    EXPECT_THAT(behind.err, Not(HasSubstr("✓ Removed 1: " + tag_of(latest))));
}

TEST_F(VersionsInvokeBed, AfterAClockThatRanAYearAheadTheNewRunIsStillRecordedFirst)
{
    Deployment& shop = add_deployment("shop", "shop");
    // Ten entries written by runs whose clock was a year ahead.
    base::u128 ahead = base::unix_millis() + base::u128{365} * 24 * 3600 * 1000;
    std::vector<HistoryEntry> future;
    // This gives ten entries with versions ahead through ahead + 9, one millisecond apart.
    for (int index = 0; index < 10; ++index) {
        std::string version = base::u128_decimal(ahead + index);
        future.push_back(HistoryEntry{fmt::format("hist-future-{}", index), shop.id, version, ahead + index,
            shop.remote_dir, shop.project, "services: {}\n", {{"web", repository + ":kestravine-" + version}}});
    }
    auto path = records::data_file_path(history_file);
    ASSERT_TRUE(path) << path.error();
    std::filesystem::create_directories(path->parent_path());
    kv::testing::write_text_file(*path, json::write_pretty(future));

    kv::testing::Invocation run = deploy(shop);
    expect_success(run);
    EXPECT_THAT(run.err, HasSubstr(clock_behind_line));
    std::vector<HistoryEntry> history = history_of(shop);
    // Ten future entries plus the new run still leave ten for this deployment, so one entry was
    // dropped.
    ASSERT_EQ(history.size(), 10u);
    const HistoryEntry& latest = history.front();
    EXPECT_THAT(latest.id, Not(HasSubstr("future")));
    // The new version lies above ahead + 9, the largest future version.
    EXPECT_GT(*base::parse_u128_decimal(latest.version), ahead + 9);
    EXPECT_EQ(running_image(shop), tag_of(latest));
}

TEST_F(VersionsInvokeBed, AnotherDeploymentOfTheSameImageNameKeepsThisOnesRollbackTarget)
{
    Deployment& first = add_deployment("first", "first");
    Deployment& second = add_deployment("second", "second");
    for (int run = 0; run < 2; ++run)
        expect_success(deploy(first));
    for (int run = 0; run < 3; ++run)
        expect_success(deploy(second));

    std::vector<HistoryEntry> history = history_of(first);
    ASSERT_EQ(history.size(), 2u);
    // back() is the older of first's two entries, which is the rollback target.
    const HistoryEntry& previous = history.back();
    EXPECT_TRUE(on_server(tag_of(previous)));
    kv::testing::Invocation rolled = invoke("rollback", fmt::format(R"({{"historyId":"{}","sshConfig":{}}})", previous.id, ssh_json()));
    expect_success(rolled);
    EXPECT_EQ(running_image(first), tag_of(previous));
    // The marker "first" shows the versioned tag still names first's image after second's three
    // runs pushed the same image name.
    EXPECT_EQ(marker_on_server(tag_of(previous)), "first");
}

TEST_F(VersionsInvokeBed, TwoRunsAtOnceUnderAFrozenClockTakeTurnsAndDifferentVersions)
{
    Deployment& shop = add_deployment("shop", "shop");
    // Both runs see the same frozen wall time, so time alone cannot separate their versions.
    Environment frozen = faked_clock("2026-03-01 12:00:00");
    auto other = std::async(std::launch::async, [&] { return deploy(shop, frozen); });
    kv::testing::Invocation one = deploy(shop, frozen);
    kv::testing::Invocation two = other.get();
    expect_success(one);
    expect_success(two);

    std::vector<HistoryEntry> history = history_of(shop);
    ASSERT_EQ(history.size(), 2u);
    // The two runs got distinct versions, and each entry's compose text names its own tag.
    EXPECT_NE(history[0].version, history[1].version);
    for (const HistoryEntry& entry : history) {
        EXPECT_TRUE(on_server(tag_of(entry))) << tag_of(entry);
        EXPECT_THAT(entry.compose_yaml, HasSubstr(tag_of(entry)));
    }
    // The newest entry is the one left running.
    EXPECT_EQ(running_image(shop), tag_of(history.front()));
}

// Holds the remote directory's lock from the test's own session, as another run would.
class HeldLock {
public:
    // Opens the test's own session, creates the directory, and runs flock on the lock file with a
    // shell that prints "held" and then blocks in cat.
    explicit HeldLock(const std::string& remote_dir)
        : session_(kv::testing::bed_session())
    {
        (void)exec_remote(session_, fmt::format("mkdir -p '{}'", remote_dir));
        auto channel = open_session_channel(session_);
        EXPECT_TRUE(channel) << channel.error();
        channel_.emplace(std::move(*channel));
        EXPECT_TRUE(channel_exec(*channel_, fmt::format("cd '{}' && exec flock {} -c 'echo held; exec cat'", remote_dir, remote_lock_file)));
        char answer[5] = {};
        // Reading the five bytes "held\n" waits until flock has the lock, so construction returns
        // only while the lock is held.
        EXPECT_EQ(libssh2_channel_read(channel_->raw(), answer, 5), 5);
        EXPECT_EQ(std::string_view(answer, 5), "held\n");
    }
    // Resetting the channel is how the test lets go of the lock.
    void release() { channel_.reset(); }

private:
    SshSession session_;
    std::optional<SshChannel> channel_;
};

TEST_F(VersionsInvokeBed, ARunWaitsForTheRemoteDirectorysLockAndACancelEndsTheWait)
{
    Deployment& shop = add_deployment("shop", "shop");
    expect_success(deploy(shop));
    std::vector<HistoryEntry> history = history_of(shop);
    ASSERT_EQ(history.size(), 1u);

    std::optional<HeldLock> held(std::in_place, shop.remote_dir);
    bool signalled = false;
    // Once the runner reports waiting for the lock, SIGUSR1 is sent exactly once; the run is
    // expected to end as cancelled.
    kv::testing::Invocation cancelled = deploy(shop, {}, [&](pid_t runner, const std::string& err) {
        if (!signalled && err.find(waiting_line) != std::string::npos) {
            ::kill(runner, SIGUSR1);
            signalled = true;
        }
    });
    EXPECT_TRUE(signalled) << cancelled.err;
    EXPECT_EQ(cancelled.out, "{\"ok\":{\"success\":false,\"error\":\"배포가 취소되었습니다.\"}}\n") << cancelled.err;
    EXPECT_THAT(cancelled.err,
        HasSubstr(R"({"event":"deploy-step","payload":{"step":"transfer-config","status":"error","detail":"배포가 취소되었습니다."}})"));
    // The cancelled run added no history entry.
    EXPECT_EQ(history_of(shop).size(), 1u);

    // A rollback takes the lock too, and goes on once it is free.
    bool released = false;
    // Destroying the HeldLock when the rollback reports waiting frees the lock and lets the
    // rollback go on.
    kv::testing::Invocation rolled = invoke("rollback", fmt::format(R"({{"historyId":"{}","sshConfig":{}}})", history.front().id, ssh_json()),
        {}, [&](pid_t, const std::string& err) {
            if (!released && err.find(waiting_line) != std::string::npos) {
                held.reset();
                released = true;
            }
        });
    EXPECT_TRUE(released) << rolled.err;
    expect_success(rolled);
}

TEST_F(VersionsInvokeBed, ARunOvertakenWhileItWaitedTakesAVersionAboveTheNewerOne)
{
    Deployment& shop = add_deployment("shop", "shop");
    std::optional<HeldLock> held(std::in_place, shop.remote_dir);
    std::string own_tag, newer_tag;
    kv::testing::Invocation run = deploy(shop, {}, [&](pid_t, const std::string& err) {
        // held doubles as a once-only guard, since it is reset at the end of this callback.
        if (!held || err.find(waiting_line) == std::string::npos)
            return;
        // Another run, holding the directory meanwhile, deploys a version above this run's.
        std::string marker = "✓ Image transferred + tagged: ";
        // This run's tag is cut from stderr: it ends at the first backslash after the marker,
        // where the JSON-escaped line ends.
        size_t at = err.find(marker) + marker.size();
        own_tag = err.substr(at, err.find('\\', at) - at);
        // For example, own tag "…:kestravine-1700000000000" gives 1700000000000, and the other
        // run's tag becomes "…:kestravine-1700000005000".
        base::u128 own = *base::parse_u128_decimal(own_tag.substr(own_tag.rfind('-') + 1));
        newer_tag = repository + ":kestravine-" + base::u128_decimal(own + 5000);
        // Tags the base image under that newer tag on the server, standing in for the other run's
        // deployment before the lock is freed.
        checked(kv::testing::server_docker({"tag", kv::testing::bed_var("KV_BASE_IMAGE"), newer_tag}));
        held.reset();
    });
    expect_success(run);
    ASSERT_FALSE(newer_tag.empty()) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Another run deployed a newer version meanwhile"));

    std::vector<HistoryEntry> history = history_of(shop);
    ASSERT_EQ(history.size(), 1u);
    std::string newer_version = newer_tag.substr(newer_tag.rfind('-') + 1);
    EXPECT_GT(*base::parse_u128_decimal(history.front().version), *base::parse_u128_decimal(newer_version));
    EXPECT_EQ(running_image(shop), tag_of(history.front()));
    EXPECT_EQ(marker_on_server(tag_of(history.front())), "shop");
    // The tag this run took before waiting must be gone from the server.
    EXPECT_FALSE(on_server(own_tag)) << "the overtaken tag names no recorded run";
}

TEST_F(VersionsInvokeBed, TheVersionedTagGoesOnTheImageThisRunSentEvenWhenItsNameMoved)
{
    Deployment& shop = add_deployment("shop", "shop");
    // Another run's load moves the name on the server between this run's load and its tag.
    kv::testing::FakeCommand docker(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker",
        fmt::format("#!/bin/sh\nif [ \"$1\" = tag ]; then '{0}/docker' tag '{1}' '{2}:1' || exit 7; fi\nexec '{0}/docker' \"$@\"\n",
            kv::testing::bed_var("KV_DOCKER_BIN"), kv::testing::bed_var("KV_BASE_IMAGE"), repository));
    expect_success(deploy(shop));

    std::vector<HistoryEntry> history = history_of(shop);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(marker_on_server(tag_of(history.front())), "shop");
    std::string built = base::trim(checked(kv::testing::local_docker({"image", "inspect", "--format", "{{.Id}}", repository + ":1"})));
    std::string tagged = base::trim(checked(kv::testing::server_docker({"image", "inspect", "--format", "{{.Id}}", tag_of(history.front())})));
    // The versioned tag must point at the image id built locally, not at the image the name was
    // moved to.
    EXPECT_EQ(tagged, built);
}

}
}
