// The deployment road on the bed's real engines: a local Docker engine builds, the bed's sshd
// carries the image into the server engine's docker load, and the real compose v2 plugin runs
// the stack there.
#include "engine/run/deploy.h"

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/trim.h"
#include "engine/run/cancel.h"
#include "engine/run/history.h"
#include "engine/run/image_stream.h"
#include "engine/run/rollback.h"
#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/live_processes.h"
#include "support/run_events.h"
#include "support/self_status.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;

// Stops at once on SIGTERM, so compose down does not wait out its grace period.
constexpr std::string_view idle_command = R"(["sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1; done"])";

// On a failed command this records a test failure carrying the error text and returns an empty
// string. Callers then carry on with an empty listing instead of stopping.
std::string lines_of(const Result<std::string>& output)
{
    EXPECT_TRUE(output) << output.error();
    return output.value_or("");
}

// Every name a test creates contains the same random suffix: the project directory, compose
// project, image repository, remote directory and deployment id. This keeps leftovers of other
// runs apart, and TearDown uses the suffix to find what to remove on the server and on both
// engines.
class DeployBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_LOCAL_DOCKER_HOST",
            "KV_SERVER_DOCKER_HOST", "KV_DOCKER_BIN", "KV_BASE_IMAGE");
        // TearDown returns at once while `home` is empty, so setting it only after the bed check
        // means a run that stopped there has nothing to clean up.
        home.emplace();
        kv::testing::use_bed_docker_locally();
        // The value is 0 to 999999. For example, 427153 gives the project "kvshop427153", the
        // repository "kvtest427153/api" and the deployment id "dep-427153".
        suffix = std::to_string(std::random_device()() % 1000000);
        project_dir = project_root.path() / ("KvShop" + suffix);
        std::filesystem::create_directories(project_dir);
        project = "kvshop" + suffix;
        repository = "kvtest" + suffix + "/api";
        // `remote_path` ends in "//" and is what the config and the history carry. `remote_dir`
        // drops exactly those two characters and is the plain directory the shell commands here
        // use.
        remote_path = base::trim(kv::testing::remote_stdout("printf %s \"$HOME\"")) + "/deploy-" + suffix + "//";
        remote_dir = remote_path.substr(0, remote_path.size() - 2);
    }

    void TearDown() override
    {
        if (!home)
            return;
        // Brings the stack down from its own directory under the same project name, then deletes
        // the directory. Output is discarded and `rm` runs whatever `cd` did, so cleanup still
        // works when the deploy never reached the server.
        kv::testing::remote_stdout("cd '" + remote_dir + "' 2>/dev/null && COMPOSE_PROJECT_NAME='" + project
            + "' docker compose -f docker-compose.yml down >/dev/null 2>&1; rm -rf '" + remote_dir + "'");
        // Removes, on both engines, every image tagged under this run's "kvtest<suffix>/"
        // namespace.
        for (auto* side : {&kv::testing::server_docker, &kv::testing::local_docker}) {
            std::string images = lines_of((*side)({"image", "ls", "--format", "{{.Repository}}:{{.Tag}}",
                "--filter", "reference=kvtest" + suffix + "/*"}));
            std::vector<std::string> arguments{"rmi", "-f"};
            std::istringstream lines(images);
            for (std::string line; std::getline(lines, line);) {
                if (!line.empty())
                    arguments.push_back(line);
            }
            // Two is the size of the bare "rmi -f" prefix, so `rmi` runs only when at least one
            // tag was listed.
            if (arguments.size() > 2)
                (void)(*side)(arguments);
        }
    }

    // One service built from a Dockerfile with a build argument, a build secret and a health
    // check, one image-only service, and an .env file the server's compose reads.
    void write_project(std::string_view dockerfile_extra = "")
    {
        // The build writes the "token" secret (or "none" when it is absent) to /token and the
        // GREETING argument to /greeting. The health check passes once /greeting exists. Callers'
        // extra steps go just before HEALTHCHECK.
        kv::testing::write_text_file(project_dir / "Dockerfile",
            fmt::format("FROM {}\nARG GREETING\n"
                        "RUN --mount=type=secret,id=token (cat /run/secrets/token || echo none) > /token && echo \"$GREETING\" > /greeting\n"
                        "{}"
                        "HEALTHCHECK --interval=1s --timeout=2s --retries=3 CMD test -f /greeting\n"
                        "CMD {}\n",
                kv::testing::bed_var("KV_BASE_IMAGE"), dockerfile_extra, idle_command));
        // The file behind the "token" secret. The build options name it by the relative path
        // "token.txt".
        kv::testing::write_text_file(project_dir / "token.txt", "s3cret-token");
        // `${{FROM_DOTENV}}` is fmt's escape for `${FROM_DOTENV}`, which compose fills from the
        // uploaded .env. api's local tag is ":1", while cache runs the base image unchanged.
        kv::testing::write_text_file(project_dir / "docker-compose.yml",
            fmt::format("services:\n"
                        "  api:\n"
                        "    build: .\n"
                        "    image: {}:1\n"
                        "    environment:\n"
                        "      FROM_DOTENV: ${{FROM_DOTENV}}\n"
                        "  cache:\n"
                        "    image: {}\n"
                        "    command: {}\n",
                repository, kv::testing::bed_var("KV_BASE_IMAGE"), idle_command));
        kv::testing::write_text_file(project_dir / ".env", "FROM_DOTENV=dotenv-value\n");
    }

    // Only api has its third field set to true. It is also the only service that is built,
    // transferred and listed in the history's images. The build options pass GREETING and the
    // token secret, and `compress` decides whether the transfer log says "(gzip)".
    records::DeployConfig config(bool compress = true) const
    {
        records::DeployConfig config;
        config.deployment_id = "dep-" + suffix;
        config.compose_path = (project_dir / "docker-compose.yml").string();
        config.selected_images = {{"api", repository + ":1", true, {}, {}},
            {"cache", kv::testing::bed_var("KV_BASE_IMAGE"), false, {}, {}}};
        config.remote_path = remote_path;
        config.build_options = records::BuildOptions{{{"GREETING", "hello from the build"}},
            {{"token", std::string("token.txt"), {}}}, {}};
        config.compress = compress;
        config.ssh_config = kv::testing::bed_ssh_settings();
        return config;
    }

    // Every run in a test uses the fixture's one DeployState. The canceller threads signal that
    // same state, and rollback reuses it.
    records::DeployResult deploy(kv::testing::RecordingSink& sink, const records::DeployConfig& with)
    {
        return run_deploy(sink, state, with);
    }

    // Finds the service's container in this project by its compose labels, then formats it with
    // docker inspect. Returns "" when none matches, which the cancel test expects for api.
    std::string server_container_of(std::string_view service, std::string_view format)
    {
        std::string id = base::trim(lines_of(kv::testing::server_docker({"ps", "-q", "--filter",
            "label=com.docker.compose.project=" + project, "--filter",
            "label=com.docker.compose.service=" + std::string(service)})));
        if (id.empty())
            return {};
        return base::trim(lines_of(kv::testing::server_docker({"inspect", "--format", std::string(format), id})));
    }

    // Lists the repository's "kestravine-*" tags present on the server engine, sorted as strings,
    // one entry per line.
    std::vector<std::string> server_versions()
    {
        std::string listing = lines_of(kv::testing::server_docker({"image", "ls", "--format",
            "{{.Repository}}:{{.Tag}}", "--filter", "reference=" + repository + ":kestravine-*"}));
        std::vector<std::string> versions;
        std::istringstream lines(listing);
        for (std::string line; std::getline(lines, line);)
            versions.push_back(line);
        std::sort(versions.begin(), versions.end());
        return versions;
    }

    // Empty until SetUp gets past the bed check. TearDown uses that to know whether anything was
    // created.
    std::optional<kv::testing::TemporaryHome> home;
    kv::testing::TemporaryDirectory project_root;
    std::filesystem::path project_dir;
    std::string suffix, project, repository, remote_path, remote_dir;
    // Holds the build child's pid under `build_child_lock`. The cancel test reads it from another
    // thread while run_deploy is running.
    DeployState state;
};

TEST_F(DeployBed, DeploysAProjectToAHealthyStack)
{
    write_project();
    kv::testing::RecordingSink sink;
    auto result = deploy(sink, config());
    ASSERT_TRUE(result.success) << result.error.value_or("") << "\n"
                                << kv::testing::joined_log(sink);

    // A single deploy adds exactly one entry. Its version makes up the server tag
    // "<repository>:kestravine-<version>".
    auto history = load_history();
    ASSERT_TRUE(history) << history.error();
    ASSERT_EQ(history->size(), 1u);
    const HistoryEntry& entry = history->front();
    std::string tag = repository + ":kestravine-" + entry.version;
    EXPECT_EQ(entry.deployment_id, "dep-" + suffix);
    EXPECT_EQ(entry.project, project);
    EXPECT_EQ(entry.remote_path, remote_path);
    // cache runs a prebuilt image, so only api appears among the recorded images.
    ASSERT_EQ(entry.images.size(), 1u);
    EXPECT_EQ(entry.images[0].service, "api");
    EXPECT_EQ(entry.images[0].image, tag);

    EXPECT_THAT(server_versions(), ElementsAreArray({tag}));
    std::string uploaded = kv::testing::remote_stdout("cat '" + remote_dir + "/docker-compose.yml'");
    EXPECT_THAT(uploaded, HasSubstr(tag));
    // The uploaded file names the transferred tag and keeps no build section. The history stores
    // it byte for byte, and rollback later writes it back.
    EXPECT_THAT(uploaded, Not(HasSubstr("build")));
    EXPECT_EQ(uploaded, entry.compose_yaml);
    EXPECT_EQ(kv::testing::remote_stdout("cat '" + remote_dir + "/.env'"), "FROM_DOTENV=dotenv-value\n");

    // "healthy" needs the image's HEALTHCHECK to pass, that is, /greeting must exist in the
    // container.
    EXPECT_EQ(server_container_of("api", "{{.Config.Image}} {{.State.Status}} {{.State.Health.Status}}"),
        tag + " running healthy");
    EXPECT_EQ(server_container_of("cache", "{{.State.Status}}"), "running");
    EXPECT_THAT(server_container_of("api", "{{json .Config.Env}}"), HasSubstr("FROM_DOTENV=dotenv-value"));
    std::string id = base::trim(lines_of(kv::testing::server_docker({"ps", "-q", "--filter",
        "label=com.docker.compose.project=" + project, "--filter", "label=com.docker.compose.service=api"})));
    // /greeting ends in a newline and /token does not, hence "hello from the build\ns3cret-token".
    // The text shows that both the build argument and the secret reached the build.
    EXPECT_EQ(lines_of(kv::testing::server_docker({"exec", id, "cat", "/greeting", "/token"})),
        "hello from the build\ns3cret-token");

    // The run's events in the order the remote phase promises; other log chunks (build output,
    // compose output) fall between them.
    std::vector<std::string> expected = {"step start active", "log 🚀 Starting deployment...\n",
        fmt::format("log Target: {}@{}:{} → {}\n\n", kv::testing::bed_var("KV_SSH_USER"),
            kv::testing::bed_var("KV_SSH_HOST"), kv::testing::bed_var("KV_SSH_PORT"), remote_path),
        "step start done", "step build active", "log Building image: " + repository + ":1 (service: api)...\n",
        "log ✓ Build completed: api\n", "step build done", "step transfer-images active",
        "log \n📦 Transferring images (gzip)...\n", "log ✓ SSH connected\n",
        "log Transferring image: " + repository + ":1 (api)...\n", "log ✓ Image transferred + tagged: " + tag + "\n",
        "step transfer-images done", "step transfer-config active", "log \n📄 Transferring configuration files...\n",
        "log ✓ docker-compose.yml transferred\n", "log ✓ .env file transferred\n", "step transfer-config done",
        "step run-compose active", "log \n🔄 Running docker-compose on server...\n", "log \n📊 Container status:\n",
        "step run-compose done", "step health active", "log \n🩺 Health check...\n", "log ✓ 2개 컨테이너 정상 실행 중\n",
        "step health done", "log \n🧹 Pruning old versions (keeping 3)...\n",
        "log   " + repository + ": nothing to prune\n", "step done done", "log \n✅ Deployment completed successfully!\n"};
    // Keeps only events found in `expected`, so build and compose output in between is ignored.
    // The ordered comparison then checks each event's presence and order, and a repeated event
    // would also fail it.
    std::vector<std::string> seen;
    for (const auto& event : kv::testing::describe_events(sink)) {
        if (std::find(expected.begin(), expected.end(), event) != expected.end())
            seen.push_back(event);
    }
    EXPECT_THAT(seen, ElementsAreArray(expected));
}

TEST_F(DeployBed, KeepsThreeVersionsAndRollsBackToThePreviousOne)
{
    write_project();
    std::vector<std::string> tags;
    // Even runs use the build options and gzip, and are built with buildx. Odd runs drop the
    // options and compression, and compose builds them. The log line checked below differs between
    // the two.
    for (int run = 0; run < 4; ++run) {
        // Alternately docker buildx with options and gzip, and docker compose build without.
        records::DeployConfig with = config(run % 2 == 0);
        if (run % 2 == 1)
            with.build_options.reset();
        kv::testing::RecordingSink sink;
        auto result = deploy(sink, with);
        ASSERT_TRUE(result.success) << result.error.value_or("") << "\n"
                                    << kv::testing::joined_log(sink);
        EXPECT_THAT(kv::testing::log_texts(sink),
            ::testing::Contains(run % 2 == 1 ? "Building service: api...\n" : "Building image: " + repository + ":1 (service: api)...\n"));
        auto history = load_history();
        ASSERT_TRUE(history);
        // front() is the newest entry, so `tags` holds the four runs' tags in deploy order.
        tags.push_back(repository + ":kestravine-" + history->front().version);
    }
    // Pruning keeps three versions, so after four deploys the first run's tag is gone from the
    // server.
    EXPECT_THAT(server_versions(), ElementsAreArray({tags[1], tags[2], tags[3]}));

    auto history = load_history();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 4u);
    // The history is newest first, so index 1 is the third run, whose tag is tags[2].
    const HistoryEntry& previous = (*history)[1];
    ASSERT_EQ(repository + ":kestravine-" + previous.version, tags[2]);

    kv::testing::RecordingSink sink;
    // Rolls back by history id. Afterwards api must run tags[2], the remote compose file must
    // equal the one stored for that entry, and the history must not grow.
    auto rolled = run_rollback(sink, state, previous.id, kv::testing::bed_ssh_settings());
    ASSERT_TRUE(rolled) << rolled.error();
    ASSERT_TRUE(rolled->success) << rolled->error.value_or("") << "\n"
                                 << kv::testing::joined_log(sink);
    EXPECT_EQ(server_container_of("api", "{{.Config.Image}} {{.State.Status}}"), tags[2] + " running");
    EXPECT_EQ(kv::testing::remote_stdout("cat '" + remote_dir + "/docker-compose.yml'"), previous.compose_yaml);
    auto after = load_history();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->size(), 4u) << "a rollback records nothing";
}

TEST_F(DeployBed, TheChosenComposeFileIsTheOneBuiltBesideAnother)
{
    // docker compose build without -f would read docker-compose.yml, whose build fails.
    write_project("RUN echo prod > /variant\n");
    // The chosen file is docker-compose.prod.yml, built from Dockerfile with the extra /variant
    // step. The default-named file points to a Dockerfile whose RUN exits 7.
    std::filesystem::rename(project_dir / "docker-compose.yml", project_dir / "docker-compose.prod.yml");
    kv::testing::write_text_file(project_dir / "Broken.Dockerfile", "FROM scratch\nRUN exit 7\n");
    kv::testing::write_text_file(project_dir / "docker-compose.yml",
        fmt::format("services:\n  api:\n    build:\n      context: .\n      dockerfile: Broken.Dockerfile\n    image: {}:1\n",
            repository));
    records::DeployConfig with = config();
    with.compose_path = (project_dir / "docker-compose.prod.yml").string();
    // Without build options compose builds the image, so this run takes the path where the file
    // must be named explicitly.
    with.build_options.reset();
    kv::testing::RecordingSink sink;
    auto result = deploy(sink, with);
    ASSERT_TRUE(result.success) << result.error.value_or("") << "\n"
                                << kv::testing::joined_log(sink);
    std::string id = base::trim(lines_of(kv::testing::server_docker({"ps", "-q", "--filter",
        "label=com.docker.compose.project=" + project, "--filter", "label=com.docker.compose.service=api"})));
    // "prod" in /variant shows the image came from the chosen file's Dockerfile.
    EXPECT_EQ(lines_of(kv::testing::server_docker({"exec", id, "cat", "/variant"})), "prod\n");
}

TEST_F(DeployBed, RollbackToAPrunedVersionLeavesTheRunningStackAlone)
{
    write_project();
    std::vector<std::string> tags;
    // Five deploys with three versions kept leave tags[0] and tags[1] off the server.
    for (int run = 0; run < 5; ++run) {
        kv::testing::RecordingSink sink;
        auto result = deploy(sink, config());
        ASSERT_TRUE(result.success) << result.error.value_or("") << "\n"
                                    << kv::testing::joined_log(sink);
        auto history = load_history();
        ASSERT_TRUE(history);
        tags.push_back(repository + ":kestravine-" + history->front().version);
    }
    auto history = load_history();
    ASSERT_TRUE(history);
    ASSERT_EQ(history->size(), 5u);
    // back() is the oldest entry, the first run, whose image was pruned.
    const HistoryEntry& oldest = history->back();
    std::string running_compose = kv::testing::remote_stdout("cat '" + remote_dir + "/docker-compose.yml'");

    kv::testing::RecordingSink sink;
    auto rolled = run_rollback(sink, state, oldest.id, kv::testing::bed_ssh_settings());
    // The outer result is whether the rollback could run at all. Its `success` is then expected to
    // be false.
    ASSERT_TRUE(rolled) << rolled.error();
    EXPECT_FALSE(rolled->success);
    // The failure names the missing tag and is reported at the transfer-config step. api still
    // runs tags[4], cache still runs, and the compose file is unchanged.
    EXPECT_EQ(rolled->error, "서버에 이미지가 없어 롤백할 수 없습니다: " + tags[0]);
    EXPECT_THAT(kv::testing::describe_events(sink), ::testing::Contains("step transfer-config error: " + *rolled->error));
    EXPECT_EQ(server_container_of("api", "{{.Config.Image}} {{.State.Status}}"), tags[4] + " running");
    EXPECT_EQ(server_container_of("cache", "{{.State.Status}}"), "running");
    EXPECT_EQ(kv::testing::remote_stdout("cat '" + remote_dir + "/docker-compose.yml'"), running_compose);
}

TEST_F(DeployBed, CancelDuringTheBuildStopsDockerAtBuild)
{
    // A step of this run alone, so that no earlier build has it cached; its sleep names the
    // run, so that whatever is left of it can be found.
    std::string sleep = "30." + suffix;
    write_project("RUN sleep " + sleep + "\n");
    struct Form {
        std::string name;
        std::optional<records::BuildOptions> options;
    };
    // buildx with the build options, then compose build without them. Both must stop the same way
    // when cancelled.
    std::vector<Form> forms = {{"buildx", config().build_options}, {"compose", std::nullopt}};
    for (const auto& form : forms) {
        records::DeployConfig with = config();
        with.build_options = form.options;
        kv::testing::RecordingSink sink;
        std::optional<int32_t> build_pid;
        std::chrono::steady_clock::time_point cancelled_at;
        // Waits up to 3000 × 10 ms = 30 s for the sleep to appear, then 2 s more. It then reads
        // the build child pid under its lock, notes the time and cancels.
        std::thread canceller([&] {
            // Two seconds into the build's own work, not into the wait for the login shells.
            for (int i = 0; i < 3000 && kv::testing::live_processes_mentioning(sleep).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::this_thread::sleep_for(std::chrono::seconds(2));
            {
                std::lock_guard guard(state.build_child_lock);
                build_pid = state.build_child_pid;
            }
            cancelled_at = std::chrono::steady_clock::now();
            deploy_cancel(state);
        });
        auto result = deploy(sink, with);
        auto ended_at = std::chrono::steady_clock::now();
        canceller.join();
        EXPECT_FALSE(result.success) << form.name;
        EXPECT_EQ(result.error, "배포가 취소되었습니다.") << form.name;
        // run_deploy must return within 5 s of the cancel, well short of the 30 s sleep.
        EXPECT_LT(ended_at - cancelled_at, std::chrono::seconds(5)) << form.name;
        ASSERT_TRUE(build_pid) << form.name;
        // The whole process group of the build child must be gone, not only the pid that was read.
        EXPECT_TRUE(kv::testing::live_processes_in_group(*build_pid).empty())
            << form.name << ": no docker client of the build runs on";
        // Waits up to 50 × 100 ms = 5 s for the builder's own sleep step to end.
        for (int i = 0; i < 50 && !kv::testing::live_processes_mentioning(sleep).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(kv::testing::live_processes_mentioning(sleep).empty()) << form.name << ": the builder's step ends";
        auto events = kv::testing::describe_events(sink);
        EXPECT_THAT(events, ::testing::Contains("step build error: 배포가 취소되었습니다.")) << form.name;
        // The run stops at the build step and never starts the transfer.
        EXPECT_THAT(events, Not(::testing::Contains("step transfer-images active"))) << form.name;
    }
}

TEST_F(DeployBed, CancelWhileAnImageStreamsKillsDockerSaveAndLeavesTheServerAlone)
{
    // About 200 MB that gzip cannot shrink streams for several seconds.
    write_project("RUN head -c 200000000 /dev/urandom > /blob\n");
    kv::testing::RecordingSink sink;
    // Ends the canceller if the deploy finishes before the progress line appears, so join() cannot
    // hang.
    std::atomic<bool> done{false};
    std::thread canceller([&] {
        while (!done) {
            auto logs = kv::testing::log_texts(sink);
            // Cancels only once the "16 MB sent" progress line has been logged, so the cancel
            // lands while the image is streaming.
            if (std::find(logs.begin(), logs.end(), "  ↑ 16 MB sent\n") != logs.end()) {
                deploy_cancel(state);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    auto result = deploy(sink, config());
    done = true;
    canceller.join();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "배포가 취소되었습니다.");
    EXPECT_THAT(kv::testing::describe_events(sink), ::testing::Contains("step transfer-images error: 배포가 취소되었습니다."));
    EXPECT_FALSE(kv::testing::process_running({"docker", "save", repository + ":1"}));
    // No remote directory means the run never reached the configuration step, so the server's
    // compose state is unchanged.
    EXPECT_EQ(kv::testing::remote_stdout("ls -d '" + remote_dir + "' 2>/dev/null"), "") << "no compose change";
    EXPECT_EQ(server_container_of("api", "{{.State.Status}}"), "");
}

TEST_F(DeployBed, AnImageMissingLocallyFailsWithDockerSavesOwnError)
{
    SshSession session = kv::testing::bed_session();
    kv::testing::RecordingSink sink;
    std::atomic<bool> cancel{false};
    // The image list is service, a local reference that does not exist, and the server tag. The
    // error must be docker save's own stderr behind its prefix, and no tag may appear on the
    // server.
    auto sent = transfer_image(sink, session, cancel, {"api", repository + ":absent", repository + ":kestravine-1"}, true);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), "docker save 실패: Error response from daemon: reference does not exist");
    EXPECT_TRUE(server_versions().empty());
}

TEST_F(DeployBed, StreamingAGigabyteImageKeepsMemoryFlat)
{
    std::string image = repository + ":big";
    kv::testing::write_text_file(project_dir / "Dockerfile",
        fmt::format("FROM {}\nRUN head -c 1000000000 /dev/urandom > /blob\n", kv::testing::bed_var("KV_BASE_IMAGE")));
    // Builds a layer of 1 000 000 000 random bytes with BuildKit, using the bed's docker binary
    // first on PATH.
    ASSERT_TRUE(kv::testing::run_program("docker", {"build", "-q", "-t", image, project_dir.string()},
        {{"DOCKER_BUILDKIT", "1"}, {"PATH", kv::testing::bed_var("KV_DOCKER_BIN") + ":/usr/bin:/bin"}}));

    SshSession session = kv::testing::bed_session();
    kv::testing::RecordingSink sink;
    std::atomic<bool> cancel{false};
    // Measures from the resident size before the transfer to the high-water mark after it.
    kv::testing::reset_peak_memory();
    long before = kv::testing::status_kib("VmRSS:");
    // No compression, so about a gigabyte passes through the stream.
    auto sent = transfer_image(sink, session, cancel, {"api", image, repository + ":kestravine-1"}, false);
    long peak = kv::testing::status_kib("VmHWM:");
    ASSERT_TRUE(sent) << sent.error();
    auto logs = kv::testing::log_texts(sink);
    // At least 59 progress lines; 1e9 bytes at one line per 16 MiB is 1e9 / 16777216 ≈ 59.6.
    EXPECT_GE(std::count_if(logs.begin(), logs.end(), [](const std::string& log) { return log.starts_with("  ↑ "); }), 59);
    // The peak may grow by at most 64 × 1024 KiB = 64 MiB while about a gigabyte streams, so the
    // image is never held whole in memory.
    EXPECT_LE(peak - before, 64 * 1024) << "peak " << peak << " KiB, before " << before << " KiB";
    EXPECT_THAT(server_versions(), ElementsAreArray({repository + ":kestravine-1"}));
}

}
}
