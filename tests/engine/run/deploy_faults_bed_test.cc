// Whole runs against the bed's server engine whose stacks do not come up: each must fail the
// run and leave no history entry, while a healthy stack still passes.
#include "engine/run/deploy.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/trim.h"
#include "engine/run/history.h"
#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/run_events.h"
#include "support/server_variants.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Stops at once on SIGTERM, so compose down does not wait out its grace period.
constexpr std::string_view idle_command = R"(["sh", "-c", "trap 'exit 0' TERM; while true; do sleep 1; done"])";

// A TCP port on 127.0.0.1 held open for the object's lifetime.
class HeldPort {
public:
    // `address` is zeroed, so port 0 makes the kernel pick a free loopback port. getsockname reads
    // that port back, and any failing step throws. The socket keeps listening until destruction,
    // so compose cannot bind the same port.
    HeldPort()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 1) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("held port");
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(fd_); }
    // Not copyable, so exactly one object closes the descriptor.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// `sink` and `state` are fixture members, so several deploys in one test append to the same sink.
// `remote_dir` is relative to the SSH login directory.
class DeployFaultsBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN",
            "KV_SERVER_DOCKER_HOST", "KV_DOCKER_BIN", "KV_BASE_IMAGE");
        home.emplace();
        suffix = std::to_string(std::random_device()() % 1000000);
        project = "kvfault" + suffix;
        project_dir = project_root.path() / project;
        std::filesystem::create_directories(project_dir);
        remote_dir = "kvfault-" + suffix;
    }

    void TearDown() override
    {
        if (!home)
            return;
        // Releases any fake docker a test installed before the cleanup commands run on the server.
        remote_docker.reset();
        // The directory is relative to the login directory, so it is removed from there.
        kv::testing::remote_stdout("(cd '" + remote_dir + "' 2>/dev/null && COMPOSE_PROJECT_NAME='" + project
            + "' docker compose -f docker-compose.yml down -t 1 >/dev/null 2>&1); rm -rf '" + remote_dir + "'");
        // Only the container-name test sets `taken_name`. Its container lies outside the project,
        // so compose down does not remove it.
        if (!taken_name.empty())
            (void)kv::testing::server_docker({"rm", "-f", taken_name});
    }

    // Yields one compose service running the base image with the idle command. `extra` is appended
    // verbatim and must already be indented by four spaces.
    std::string service(std::string_view name, std::string_view extra = "") const
    {
        return fmt::format("  {}:\n    image: {}\n    command: {}\n{}", name, kv::testing::bed_var("KV_BASE_IMAGE"),
            idle_command, extra);
    }

    // One run of the whole deployment with nothing to build, to "~/{remote_dir}".
    records::DeployResult deploy(std::string_view services)
    {
        kv::testing::write_text_file(project_dir / "docker-compose.yml", fmt::format("services:\n{}", services));
        // No selected images or build options are set, so nothing is built or transferred. The run
        // exercises only the configuration, compose and health steps.
        records::DeployConfig config;
        config.deployment_id = "dep-" + suffix;
        config.compose_path = (project_dir / "docker-compose.yml").string();
        config.remote_path = "~/" + remote_dir;
        config.ssh_config = kv::testing::bed_ssh_settings();
        return run_deploy(sink, state, config);
    }

    // Besides the failure and an error event on `step`, the history must still have
    // `recorded_before` entries. Callers pass the number of their earlier successful runs.
    void expect_failed_at(std::string_view step, const records::DeployResult& result, size_t recorded_before = 0)
    {
        EXPECT_FALSE(result.success) << kv::testing::joined_log(sink);
        EXPECT_THAT(kv::testing::describe_events(sink), ::testing::Contains(StartsWith(fmt::format("step {} error: ", step))));
        auto history = load_history();
        ASSERT_TRUE(history);
        EXPECT_EQ(history->size(), recorded_before) << "a failed run is not recorded";
    }

    void expect_failed_health(const records::DeployResult& result) { expect_failed_at("health", result); }

    // The server's containers of the project, as "service id state" lines in service order.
    std::string server_containers()
    {
        auto listing = kv::testing::server_docker({"ps", "-a", "--filter", "label=com.docker.compose.project=" + project,
            "--format", "{{.Label \"com.docker.compose.service\"}} {{.ID}} {{.State}}"});
        EXPECT_TRUE(listing) << listing.error();
        std::vector<std::string> lines;
        std::istringstream in(listing.value_or(""));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return fmt::format("{}", fmt::join(lines, "\n"));
    }

    void plant_remote_file(std::string_view name, std::string_view text)
    {
        // Creates the remote directory first, so a file can be planted before any deploy has run.
        kv::testing::remote_stdout(fmt::format("mkdir -p '{0}' && printf '%s' '{2}' > '{0}/{1}'", remote_dir, name, text));
    }

    std::optional<kv::testing::TemporaryHome> home;
    std::optional<kv::testing::FakeCommand> remote_docker;
    kv::testing::TemporaryDirectory project_root;
    std::filesystem::path project_dir;
    std::string suffix, project, remote_dir, taken_name;
    kv::testing::RecordingSink sink;
    DeployState state;
};

TEST_F(DeployFaultsBed, AHealthyStackPasses)
{
    // The debug service belongs to the "tools" profile and is not started, so only one running
    // container is counted.
    auto result = deploy(service("web") + service("debug", "    profiles: [tools]\n"));
    EXPECT_TRUE(result.success) << result.error.value_or("") << kv::testing::joined_log(sink);
    EXPECT_THAT(kv::testing::log_texts(sink), ::testing::Contains("✓ 1개 컨테이너 정상 실행 중\n"));
}

TEST_F(DeployFaultsBed, APortTheServersComposeRefusesIsFoundBeforeAnythingStarts)
{
    // 99999 is above the highest TCP port, 65535, so validation rejects the file before any
    // container is created. The error names the number.
    auto result = deploy(service("web", "    ports: [\"99999:80\"]\n"));
    expect_failed_at("run-compose", result);
    EXPECT_THAT(result.error.value_or(""), StartsWith("compose 파일 검증 실패: "));
    EXPECT_THAT(result.error.value_or(""), HasSubstr("99999"));
    EXPECT_EQ(server_containers(), "");
}

TEST_F(DeployFaultsBed, AHostPortAlreadyTakenFailsTheRestartWithWhatUpSaid)
{
    // The port stays bound while `held` lives, so compose up fails for api and its error carries
    // the port.
    HeldPort held;
    auto result = deploy(service("web") + service("api", fmt::format("    ports: [\"127.0.0.1:{}:80\"]\n", held.port())));
    expect_failed_at("run-compose", result);
    EXPECT_THAT(result.error.value_or(""), StartsWith("docker compose up 실패 (code 1): "));
    EXPECT_THAT(result.error.value_or(""), HasSubstr(std::to_string(held.port())));
}

TEST_F(DeployFaultsBed, AFileTheServersComposeRefusesLeavesTheRunningStackAsItWas)
{
    // Two successful runs precede the failing one, so the failure check expects a history of 2.
    ASSERT_TRUE(deploy(service("web") + service("api")).success) << kv::testing::joined_log(sink);
    std::string running = server_containers();
    ASSERT_THAT(running, ::testing::MatchesRegex("api [0-9a-f]+ running\nweb [0-9a-f]+ running"));

    // The same file again: one up leaves the unchanged services' containers running.
    ASSERT_TRUE(deploy(service("web") + service("api")).success) << kv::testing::joined_log(sink);
    EXPECT_EQ(server_containers(), running);

    // Depending on an undefined service fails validation. The same container ids keep running.
    auto result = deploy(service("web", "    depends_on: [nosuch]\n") + service("api"));
    expect_failed_at("run-compose", result, 2);
    EXPECT_THAT(result.error.value_or(""), StartsWith("compose 파일 검증 실패: "));
    EXPECT_THAT(result.error.value_or(""), HasSubstr("nosuch"));
    EXPECT_EQ(server_containers(), running);
}

TEST_F(DeployFaultsBed, FilesLeftInTheRemoteDirectoryDecideNothing)
{
    std::string planted = fmt::format("services:\n  planted:\n    image: {}\n    command: {}\n",
        kv::testing::bed_var("KV_BASE_IMAGE"), idle_command);
    struct Case {
        std::string file;
    } const cases[] = {{"compose.yaml"}, {"docker-compose.override.yml"}};
    // Each file is one that compose's default lookup would pick up. Either way the run must start
    // only web, and nothing named planted.
    for (const Case& c : cases) {
        plant_remote_file(c.file, planted);
        auto result = deploy(service("web"));
        EXPECT_TRUE(result.success) << c.file << ": " << result.error.value_or("") << kv::testing::joined_log(sink);
        std::string containers = server_containers();
        EXPECT_THAT(containers, StartsWith("web ")) << c.file;
        EXPECT_THAT(containers, Not(HasSubstr("planted"))) << c.file;
        // Removes the planted file so that the next case sees only its own.
        kv::testing::remote_stdout(fmt::format("rm -f '{}/{}'", remote_dir, c.file));
    }
}

TEST_F(DeployFaultsBed, ACompletedOneShotIsHealthyAndTheRunIsRecorded)
{
    std::string init = fmt::format("  init:\n    image: {}\n    command: [\"true\"]\n    restart: \"no\"\n",
        kv::testing::bed_var("KV_BASE_IMAGE"));
    // init exits 0 with restart "no", and web waits for it to complete. The health line counts one
    // running container and one finished job named init.
    auto result = deploy(service("web", "    depends_on:\n      init:\n        condition: service_completed_successfully\n") + init);
    EXPECT_TRUE(result.success) << result.error.value_or("") << kv::testing::joined_log(sink);
    EXPECT_THAT(kv::testing::log_texts(sink), ::testing::Contains("✓ 1개 컨테이너 정상 실행 중, 1개 작업 완료 (init)\n"));
    auto history = load_history();
    ASSERT_TRUE(history);
    EXPECT_EQ(history->size(), 1u);
}

TEST_F(DeployFaultsBed, AOneShotThatFailedIsNamedWithItsExitCode)
{
    std::string migrate = fmt::format("  migrate:\n    image: {}\n    command: [\"sh\", \"-c\", \"exit 4\"]\n",
        kv::testing::bed_var("KV_BASE_IMAGE"));
    // migrate exits 4 and is not restarted. The health step fails, naming the service and its exit
    // code.
    auto result = deploy(service("web") + migrate);
    expect_failed_health(result);
    EXPECT_EQ(result.error, "비정상 컨테이너: migrate: exited (code 4)");
}

TEST_F(DeployFaultsBed, AServerWithoutComposeV2FailsTheRestartAndRecordsNothing)
{
    // The fake docker lacks the compose subcommand. The error quotes its stderr, and no container
    // is created.
    remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker", kv::testing::docker_without_compose_script());
    auto result = deploy(service("web"));
    expect_failed_at("run-compose", result);
    EXPECT_EQ(result.error, "원격에서 docker compose v2를 찾을 수 없습니다: docker: 'compose' is not a docker command.\n"
                            "See 'docker --help'");
    EXPECT_EQ(server_containers(), "");
}

TEST_F(DeployFaultsBed, ACrashLoopIsNotHealthy)
{
    // Exit status 1 under "restart: always" makes a restart loop, and the health step rejects it,
    // naming web.
    auto result = deploy(fmt::format("  web:\n    image: {}\n    command: [\"sh\", \"-c\", \"exit 1\"]\n    restart: always\n",
        kv::testing::bed_var("KV_BASE_IMAGE")));
    expect_failed_health(result);
    EXPECT_THAT(result.error.value_or(""), StartsWith("비정상 컨테이너: web: "));
}

TEST_F(DeployFaultsBed, AServiceComposeCouldNotCreateIsNamed)
{
    // A container of that name outside the project makes compose fail to create "b" alone.
    taken_name = "kvtaken" + suffix;
    ASSERT_TRUE(kv::testing::server_docker({"create", "--name", taken_name, kv::testing::bed_var("KV_BASE_IMAGE"), "true"}));
    auto result = deploy(service("a") + service("b", "    container_name: " + taken_name + "\n") + service("c"));
    expect_failed_at("run-compose", result);
    EXPECT_THAT(result.error.value_or(""), StartsWith("docker compose up 실패 (code 1): "));
    EXPECT_THAT(result.error.value_or(""), HasSubstr(taken_name));
}

TEST_F(DeployFaultsBed, AServerEngineThatIsDownFailsTheRestartWithWhatUpSaid)
{
    // Forwards every call to the real docker with DOCKER_HOST set to a socket that does not exist,
    // so no call reaches a daemon.
    remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker",
        fmt::format("#!/bin/sh\nDOCKER_HOST=unix:///nonexistent/docker.sock exec '{}/docker' \"$@\"\n",
            kv::testing::bed_var("KV_DOCKER_BIN")));
    auto result = deploy(service("web"));
    expect_failed_at("run-compose", result);
    EXPECT_THAT(result.error.value_or(""), StartsWith("docker compose up 실패 (code 1): "));
    EXPECT_THAT(result.error.value_or(""), HasSubstr("Cannot connect to the Docker daemon"));
}

TEST_F(DeployFaultsBed, AServerComposeWithoutTheJsonFormatStillGetsTheSkipText)
{
    // This compose lacks the JSON ps format. The run must still succeed and log the skip line
    // instead of a container count.
    remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker", kv::testing::compose_without_json_format_script());
    auto result = deploy(service("web"));
    EXPECT_TRUE(result.success) << result.error.value_or("") << kv::testing::joined_log(sink);
    EXPECT_THAT(kv::testing::log_texts(sink), ::testing::Contains("✓ 상태 확인 생략(ps --format json 미지원)\n"));
}

}
}
