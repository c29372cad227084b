/*
 * Tests the image build step. plan_build turns a compose path, optional build options and one
 * image entry into a docker process spec and a log line. build_images runs one such process per
 * entry in order, forwarding output lines to the sink and stopping at the first failure or cancel.
 * The FakeDockerBuild fixture installs a docker script that appends one line per call to a calls
 * file, so tests can count and inspect invocations. Cancel tests act from a second thread while
 * build_images blocks, reading build_child_pid only under build_child_lock.
 */
#include "engine/run/build_images.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/unicode_case.h"
#include "engine/local/login_path.h"
#include "engine/run/cancel.h"
#include "support/bed.h"
#include "support/environment.h"
#include "support/fake_program.h"
#include "support/live_processes.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using kv::testing::LocalFakeBin;
using kv::testing::TemporaryDirectory;
using records::BuildOptions;
using records::ImageInfo;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Sets the third field to true and leaves context and dockerfile empty unless they are given.
ImageInfo image(std::string service, std::string reference, std::optional<std::string> context = {},
    std::optional<std::string> dockerfile = {})
{
    return ImageInfo{std::move(service), std::move(reference), true, std::move(context), std::move(dockerfile)};
}

TEST(BuildImages, ProcessPlans)
{
    // Pairs plan_build's inputs with the log line, argument vector and working directory it must
    // produce.
    struct Case {
        std::string name;
        std::string compose_path;
        std::optional<BuildOptions> options;
        ImageInfo entry;
        std::string log_line;
        std::vector<std::string> arguments;
        std::string directory;
    };
    // Compose is used when options are absent or hold no args, no secrets and a blank platform.
    // Any arg or secret entry selects buildx, even one that is later skipped. Buildx arguments go
    // -t, --platform (raw, untrimmed), -f, secrets, build args, --load and context. Relative paths
    // are joined to the compose file's folder: the default context "." gives "/w/." and an empty
    // one gives "/w/". A secret uses src over env, and is dropped when it has neither or its id is
    // empty. Build args with empty keys are dropped.
    std::vector<Case> cases = {
        {"no options: compose", "/w/docker-compose.yml", std::nullopt, image("api", "team/api:1"),
            "Building service: api...\n", {"compose", "-f", "/w/docker-compose.yml", "build", "api"}, "/w"},
        {"blank platform counts as none", "/w/docker-compose.prod.yml", BuildOptions{{}, {}, " \t"},
            image("api", "team/api:1"), "Building service: api...\n",
            {"compose", "-f", "/w/docker-compose.prod.yml", "build", "api"}, "/w"},
        {"relative compose path: its name in its folder", "w/x/-prod.yml", std::nullopt, image("api", "team/api:1"),
            "Building service: api...\n", {"compose", "-f", "./-prod.yml", "build", "api"}, "w/x"},
        {"bare compose file name for compose", "compose.yml", std::nullopt, image("api", "team/api:1"),
            "Building service: api...\n", {"compose", "-f", "./compose.yml", "build", "api"}, "."},
        {"only an empty key still picks buildx", "/w/docker-compose.yml", BuildOptions{{{"", "x"}}, {}, {}},
            image("api", "team/api:1"), "Building image: team/api:1 (service: api)...\n",
            {"buildx", "build", "-t", "team/api:1", "--load", "/w/."}, "/w"},
        {"a secret with an empty id is skipped", "/w/docker-compose.yml",
            BuildOptions{{}, {{"", std::string("a"), {}}}, {}}, image("api", "team/api:1"),
            "Building image: team/api:1 (service: api)...\n",
            {"buildx", "build", "-t", "team/api:1", "--load", "/w/."}, "/w"},
        {"everything, relative paths", "/w/docker-compose.yml",
            BuildOptions{{{"A", "1"}, {"", "skipped"}, {"B", "x=y z"}},
                {{"tok", std::string("secrets/token.txt"), std::string("IGNORED")}, {"env", {}, std::string("MY_ENV")},
                    {"none", {}, {}}, {"abs", std::string("/etc/secret"), {}}},
                std::string(" linux/amd64")},
            image("api", "team/api:1", std::string("./app"), std::string("Dockerfile.prod")),
            "Building image: team/api:1 (service: api) [platform:  linux/amd64]...\n",
            {"buildx", "build", "-t", "team/api:1", "--platform", " linux/amd64", "-f", "/w/./app/Dockerfile.prod",
                "--secret", "id=tok,src=/w/secrets/token.txt", "--secret", "id=env,env=MY_ENV", "--secret",
                "id=abs,src=/etc/secret", "--build-arg", "A=1", "--build-arg", "B=x=y z", "--load", "/w/./app"},
            "/w"},
        {"absolute context and dockerfile", "/w/docker-compose.yml", BuildOptions{{{"A", ""}}, {}, {}},
            image("web", "web", std::string("/src/web"), std::string("/df/Dockerfile")),
            "Building image: web (service: web)...\n",
            {"buildx", "build", "-t", "web", "-f", "/df/Dockerfile", "--build-arg", "A=", "--load", "/src/web"}, "/w"},
        {"empty context leaves a trailing slash", "/w/docker-compose.yml", BuildOptions{{{"A", "1"}}, {}, {}},
            image("web", "web", std::string("")), "Building image: web (service: web)...\n",
            {"buildx", "build", "-t", "web", "--build-arg", "A=1", "--load", "/w/"}, "/w"},
        {"bare compose file name", "docker-compose.yml", BuildOptions{{{"A", "1"}}, {}, {}},
            image("web", "web", {}, std::string("Dockerfile")), "Building image: web (service: web)...\n",
            {"buildx", "build", "-t", "web", "-f", "././Dockerfile", "--build-arg", "A=1", "--load", "./."}, "."},
    };
    // Whatever the form, the program is docker with stdout and stderr piped and stdin inherited.
    for (const auto& test : cases) {
        // The last argument is the login path that the spec's PATH override is set to.
        BuildProcess build = plan_build(test.compose_path, test.options, test.entry, "/login/bin:/usr/bin");
        EXPECT_EQ(build.log_line, test.log_line) << test.name;
        EXPECT_THAT(build.spec.arguments, ElementsAreArray(test.arguments)) << test.name;
        EXPECT_EQ(build.spec.program, "docker") << test.name;
        EXPECT_EQ(build.spec.working_directory, test.directory) << test.name;
        EXPECT_EQ(build.spec.stdout_mode, Stdio::Pipe);
        EXPECT_EQ(build.spec.stderr_mode, Stdio::Pipe);
        EXPECT_EQ(build.spec.stdin_mode, Stdio::Inherit);
    }
}

TEST(BuildImages, EnvironmentOfEachForm)
{
    auto compose = plan_build("/srv/My Shop/docker-compose.yml", std::nullopt, image("api", "api"), "/login");
    // Compose gets PATH first, then COMPOSE_PROJECT_NAME from the compose folder's name,
    // lowercased with the space dropped: "My Shop" becomes "myshop".
    EXPECT_THAT(compose.spec.environment_overrides,
        ElementsAre(std::pair<std::string, std::string>("PATH", "/login"),
            std::pair<std::string, std::string>("COMPOSE_PROJECT_NAME", "myshop")));
    // A non-blank platform alone selects buildx, which sets DOCKER_BUILDKIT=1 in place of the
    // project name.
    auto buildx = plan_build("/w/c.yml", BuildOptions{{}, {}, std::string("linux/arm64")}, image("api", "api"), "/login");
    EXPECT_THAT(buildx.spec.environment_overrides,
        ElementsAre(std::pair<std::string, std::string>("PATH", "/login"),
            std::pair<std::string, std::string>("DOCKER_BUILDKIT", "1")));
}

// Runs the fake docker of LocalFakeBin, which logs what it was started with into the project
// directory and then does what the test's script says.
class FakeDockerBuild : public ::testing::Test {
protected:
    // get() creates the shared fake bin before each test, and TearDown removes only the docker
    // script from it.
    void SetUp() override { LocalFakeBin::get(); }
    void TearDown() override { LocalFakeBin::get().remove("docker"); }

    void install_docker(const std::string& behaviour)
    {
        // Each recorded line holds the working directory, the arguments, DOCKER_BUILDKIT,
        // COMPOSE_PROJECT_NAME and the first PATH entry, separated by "|"; the test's behaviour
        // runs after it.
        LocalFakeBin::get().install("docker",
            "echo \"$(pwd)|$*|$DOCKER_BUILDKIT|$COMPOSE_PROJECT_NAME|${PATH%%:*}\" >> \"$KV_FAKE_CALLS\"\n" + behaviour);
    }

    std::string calls() const { return kv::testing::read_text_file(project.path() / "calls"); }
    long call_count() const
    {
        std::string text = calls();
        // Each call's echo ends in one newline, so the newline count is the number of docker
        // starts.
        return std::count(text.begin(), text.end(), '\n');
    }
    std::string compose_path() const { return (project.path() / "docker-compose.yml").string(); }

    std::expected<void, StepError> build(std::span<const ImageInfo> list, std::optional<BuildOptions> options = {})
    {
        return build_images(sink, state, compose_path(), options, list);
    }

    TemporaryDirectory project;
    // Members are built in declaration order, so project's directory exists before KV_FAKE_CALLS
    // is pointed at its calls file.
    kv::testing::ScopedEnv calls_file{"KV_FAKE_CALLS", (project.path() / "calls").string()};
    kv::testing::RecordingSink sink;
    DeployState state;
};

TEST_F(FakeDockerBuild, ForwardsOutputLinesAndCompletes)
{
    // The script prints a CRLF-ended line, an empty line, a line with an inner CR, a
    // 20000-character line, one stderr line and a last line with no newline. The expectations show
    // that CRLF becomes "\n", an inner "\r" is kept, the long line is not split, and the
    // unterminated tail gets a "\n".
    install_docker("printf 'step 1/2\\r\\n\\nkeeps\\rinner\\n%s\\n' \"$(head -c 20000 /dev/zero | tr '\\0' x)\"\n"
                   "printf 'warning on stderr\\n' >&2\n"
                   "printf 'last line'\n");
    std::vector<ImageInfo> list = {image("api", "team/api:1"), image("web", "team/web:2")};
    auto result = build(list);
    ASSERT_TRUE(result) << result.error().message;

    std::string dir = project.path().string();
    std::string fake_bin = LocalFakeBin::get().directory().string();
    std::string project_name = base::unicode_lowercase(project.path().filename().string());
    std::string file = compose_path();
    // Both calls use the compose form, so DOCKER_BUILDKIT is empty. The first PATH entry being the
    // fake bin shows that the fake docker was found first.
    EXPECT_EQ(calls(), dir + "|compose -f " + file + " build api||" + project_name + "|" + fake_bin + "\n" + dir + "|compose -f " + file + " build web||" + project_name + "|" + fake_bin + "\n");

    auto logs = kv::testing::log_texts(sink);
    // Each image logs 8 lines: a header, 5 stdout lines, 1 stderr line and a completion line. Two
    // images make 16.
    ASSERT_EQ(logs.size(), 16u);
    EXPECT_EQ(logs[0], "Building service: api...\n");
    std::vector<std::string> stdout_lines;
    // The two streams are read concurrently, so the stderr line can land anywhere among entries 1
    // to 6. It is filtered out here and counted on its own.
    for (size_t i = 1; i < 7; ++i) {
        if (logs[i] != "warning on stderr\n")
            stdout_lines.push_back(logs[i]);
    }
    EXPECT_THAT(stdout_lines,
        ElementsAre("step 1/2\n", "\n", "keeps\rinner\n", std::string(20000, 'x') + "\n", "last line\n"));
    EXPECT_EQ(std::count(logs.begin() + 1, logs.begin() + 7, "warning on stderr\n"), 1);
    EXPECT_EQ(logs[7], "✓ Build completed: api\n");
    EXPECT_EQ(logs[8], "Building service: web...\n");
    EXPECT_EQ(logs[15], "✓ Build completed: web\n");
    // The pid slot is empty again once the builds have ended.
    EXPECT_FALSE(state.build_child_pid);
}

TEST_F(FakeDockerBuild, FailureStopsTheLoop)
{
    struct Case {
        std::string behaviour;
        std::string message;
    };
    // A non-zero exit reports its code. A shell killed by KILL or TERM reports code -1.
    std::vector<Case> cases = {
        {"exit 3\n", "빌드 실패 (code 3)"},
        {"kill -KILL $$\n", "빌드 실패 (code -1)"},
        {"kill -TERM $$\n", "빌드 실패 (code -1)"},
    };
    for (const auto& test : cases) {
        // The fixture and state are shared across cases, so the calls file is emptied each time.
        kv::testing::write_text_file(project.path() / "calls", "");
        install_docker(test.behaviour);
        std::vector<ImageInfo> list = {image("api", "api"), image("web", "web")};
        kv::testing::RecordingSink own_sink;
        // The K=V build arg selects the buildx form, which is why the header reads "Building
        // image".
        auto result = build_images(own_sink, state, compose_path(), BuildOptions{{{"K", "V"}}, {}, {}}, list);
        ASSERT_FALSE(result) << test.behaviour;
        EXPECT_EQ(result.error().step, DeployStep::Build);
        EXPECT_EQ(result.error().message, test.message);
        // A failed build logs only its header, with no completion line.
        EXPECT_THAT(kv::testing::log_texts(own_sink), ElementsAre("Building image: api (service: api)...\n"));
        EXPECT_EQ(call_count(), 1) << "the second image is not built";
    }
}

TEST_F(FakeDockerBuild, InvalidUtf8StopsOnlyThatStream)
{
    // The byte after "ok" is not valid UTF-8. Stdout forwarding stops there and drops "never",
    // while stderr is still forwarded and the build still completes. The order is unchecked
    // because the streams interleave.
    install_docker("printf 'ok\\n\\377bad\\nnever\\n'\nprintf 'err 1\\nerr 2\\n' >&2\n");
    std::vector<ImageInfo> list = {image("api", "api")};
    ASSERT_TRUE(build(list));
    auto logs = kv::testing::log_texts(sink);
    EXPECT_THAT(logs, ::testing::UnorderedElementsAre("Building service: api...\n", "ok\n", "err 1\n", "err 2\n", "✓ Build completed: api\n"));
    EXPECT_EQ(logs.back(), "✓ Build completed: api\n");
}

TEST_F(FakeDockerBuild, StartFailure)
{
    install_docker("exit 0\n");
    std::vector<ImageInfo> list = {image("api", "api")};
    // The compose file's folder does not exist, so starting docker there fails with the OS error
    // text, and no pid is left behind.
    auto result = build_images(sink, state, "/nonexistent/kv/docker-compose.yml", std::nullopt, list);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "docker 실행 실패: No such file or directory (os error 2)");
    EXPECT_FALSE(state.build_child_pid);
}

TEST_F(FakeDockerBuild, CancelBeforeTheFirstEntry)
{
    install_docker("exit 0\n");
    // With the flag already set, the step fails before logging or starting any process.
    state.cancel_requested = true;
    std::vector<ImageInfo> list = {image("api", "api")};
    auto result = build(list);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::Build);
    EXPECT_EQ(result.error().message, "배포가 취소되었습니다.");
    EXPECT_TRUE(kv::testing::log_texts(sink).empty());
    EXPECT_EQ(calls(), "");
}

TEST_F(FakeDockerBuild, CancelDuringABuildEndsTheProcessAndTheStep)
{
    struct Case {
        std::string name;
        std::string behaviour;
    };
    // A child that outlives its parent is what docker compose leaves of its docker build.
    std::vector<Case> cases = {
        {"ends on the request", "echo $$ > \"$KV_FAKE_CALLS.pid\"\nexec sleep 30\n"},
        {"leaves its child behind", "sleep 30 & echo $! > \"$KV_FAKE_CALLS.child\"\necho $$ > \"$KV_FAKE_CALLS.pid\"\nwait\n"},
        {"ignores the request",
            "trap '' TERM\nsleep 30 & echo $! > \"$KV_FAKE_CALLS.child\"\necho $$ > \"$KV_FAKE_CALLS.pid\"\nwait\n"},
    };
    auto pid_file = project.path() / "calls.pid";
    auto child_file = project.path() / "calls.child";
    for (const auto& test : cases) {
        kv::testing::write_text_file(project.path() / "calls", "");
        std::filesystem::remove(pid_file);
        std::filesystem::remove(child_file);
        state.cancel_requested = false;
        install_docker(test.behaviour);
        std::vector<ImageInfo> list = {image("api", "api"), image("web", "web")};
        std::optional<int32_t> recorded;
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            // Waits up to 5 s (500 × 10 ms) for the script to write its pid, then snapshots the
            // slot under the lock before cancelling.
            for (int i = 0; i < 500 && kv::testing::read_text_file(pid_file).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            {
                std::lock_guard guard(state.build_child_lock);
                recorded = state.build_child_pid;
            }
            cancelled_at = std::chrono::steady_clock::now();
            deploy_cancel(state);
        });
        auto result = build(list);
        auto ended_at = std::chrono::steady_clock::now();
        canceller.join();
        ASSERT_FALSE(result) << test.name;
        EXPECT_EQ(result.error().message, "배포가 취소되었습니다.") << test.name;
        const auto bound = std::chrono::seconds(3);
        // Even the TERM-ignoring case must end within 3 s of the cancel.
        EXPECT_LT(ended_at - cancelled_at, bound) << test.name;
        ASSERT_TRUE(recorded) << test.name;
        // The recorded pid is the shell's own, so build_child_pid names the docker process itself.
        EXPECT_EQ(std::to_string(*recorded) + "\n", kv::testing::read_text_file(pid_file)) << test.name;
        // The group's SIGKILL has been sent, but the orphan may take a moment to die.
        std::string left = kv::testing::read_text_file(child_file);
        // Only the cases that start a background sleep write the child file.
        if (!left.empty()) {
            EXPECT_TRUE(kv::testing::process_ends_by(std::stoi(left), cancelled_at + bound)) << test.name;
        }
        EXPECT_FALSE(state.build_child_pid) << test.name;
        // The second image is never started after a cancel.
        EXPECT_EQ(call_count(), 1) << test.name;
    }
}

TEST(BuildImagesLoginShells, ACancelWhileTheProfileWaitsEndsTheRun)
{
    kv::testing::TemporaryHome home;
    // The token is the sleep duration and includes this test's pid, so live_processes_mentioning
    // finds only these jobs.
    std::string token = "40." + std::to_string(::getpid());
    for (const char* profile : {".bash_profile", ".zprofile"})
        std::ofstream(home.path() / profile) << "sleep " << token << " &\n";
    DeployState state;
    kv::testing::RecordingSink sink;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        deploy_cancel(state);
    });
    auto started = std::chrono::steady_clock::now();
    std::vector<ImageInfo> list = {image("api", "api")};
    auto result = build_images(sink, state, (home.path() / "docker-compose.yml").string(), std::nullopt, list);
    auto took = std::chrono::steady_clock::now() - started;
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().step, DeployStep::Build);
    EXPECT_EQ(result.error().message, "배포가 취소되었습니다.");
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_TRUE(kv::testing::log_texts(sink).empty()) << "no build was started";
    // Gives the ended jobs a moment to leave the process table before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(kv::testing::live_processes_mentioning(token).empty()) << "the login shells' jobs are ended";
}

TEST_F(FakeDockerBuild, CancelDuringASuccessfulBuildStillEndsTheStep)
{
    // The flag alone, without the signal: a build that ends well is cancelled all the same.
    install_docker("sleep 1\nexit 0\n");
    std::vector<ImageInfo> list = {image("api", "api"), image("web", "web")};
    std::thread canceller([&] {
        // Polls every 5 ms, up to 500 times, until a build pid is set, then only raises the flag.
        // The script sleeps 1 s and exits 0, yet the step must fail, log no completion and skip
        // web.
        for (int i = 0; i < 500; ++i) {
            {
                std::lock_guard guard(state.build_child_lock);
                if (state.build_child_pid)
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.cancel_requested = true;
    });
    auto result = build(list);
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "배포가 취소되었습니다.");
    EXPECT_THAT(kv::testing::log_texts(sink), ElementsAre("Building service: api...\n"));
    EXPECT_EQ(call_count(), 1);
}

TEST(BuildImagesLoginShells, AProjectsOwnDockerNeverRuns)
{
    // A login path with relative entries, and the app started inside the project folder,
    // which holds a docker under each of them.
    kv::testing::TemporaryHome home;
    for (const char* profile : {".bash_profile", ".zprofile"})
        std::ofstream(home.path() / profile) << "export PATH=bin::.:$PATH\n";
    TemporaryDirectory project;
    std::filesystem::path marker = project.path() / "ran";
    std::filesystem::create_directories(project.path() / "bin");
    for (const auto& copy : {project.path() / "bin" / "docker", project.path() / "docker"})
        kv::testing::write_script(copy, "echo \"$0\" >> '" + marker.string() + "'\n");
    std::filesystem::path saved = std::filesystem::current_path();
    // Changes the working directory to the project, so relative PATH entries would resolve inside
    // it.
    std::filesystem::current_path(project.path());

    DeployState state;
    kv::testing::RecordingSink sink;
    std::vector<ImageInfo> list = {image("api", "api")};
    (void)build_images(sink, state, (project.path() / "docker-compose.yml").string(), std::nullopt, list);
    // Restores the working directory before the checks, so the tests that follow run where they
    // started.
    std::filesystem::current_path(saved);
    EXPECT_FALSE(std::filesystem::exists(marker)) << kv::testing::read_text_file(marker);
    std::string path = cached_login_path();
    // The cached login path keeps neither the leading "bin:" entry nor an empty "::" entry.
    EXPECT_FALSE(path.starts_with("bin:") || path.find("::") != std::string::npos) << path;
}

TEST(DeployCancel, WithoutABuildOnlySetsTheFlag)
{
    DeployState state;
    // With no build running, cancelling sets the flag and leaves the pid slot empty.
    deploy_cancel(state);
    EXPECT_TRUE(state.cancel_requested);
    EXPECT_FALSE(state.build_child_pid);
}

}
}
