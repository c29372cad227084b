// deploy, rollback and the SIGUSR1 cancel as the page's calls reach them: through the
// dispatcher of the headless runner, on the bed's real engines.
#include <csignal>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/invocation.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::HasSubstr;

// Each test writes a throwaway compose project locally, deploys it to the bed's server through the
// runner, and then removes the server's compose stack, the remote directory and the image from
// both Docker engines.
class DeployInvokeBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_LOCAL_DOCKER_HOST",
            "KV_SERVER_DOCKER_HOST", "KV_DOCKER_BIN", "KV_BASE_IMAGE");
        // The runner's login search path comes from this HOME's profile.
        kv::testing::put_first_on_login_path(home.path(), kv::testing::bed_var("KV_DOCKER_BIN"));
        // The random suffix, 0 to 999999, goes into the project directory, the image name, the
        // deployment id and the remote directory, so repeated or concurrent runs share none of
        // them.
        suffix = std::to_string(std::random_device()() % 1000000);
        project_dir = project_root.path() / ("kvinvoke" + suffix);
        std::filesystem::create_directories(project_dir);
        image = "kvtest" + suffix + "/web:1";
        // The remote directory sits under the remote account's HOME, which is read by running
        // printf on the server.
        remote_dir = kv::testing::remote_stdout("printf %s \"$HOME\"") + "/invoke-" + suffix;
    }
    void TearDown() override
    {
        // An empty suffix means SetUp stopped before choosing one, so there is nothing on either
        // side to remove.
        if (suffix.empty())
            return;
        // If the cd fails, only the compose down is skipped; the rm after the semicolon runs
        // either way, and all output is discarded.
        kv::testing::remote_stdout("cd '" + remote_dir + "' 2>/dev/null && COMPOSE_PROJECT_NAME=kvinvoke" + suffix
            + " docker compose -f docker-compose.yml down >/dev/null 2>&1; rm -rf '" + remote_dir + "'");
        // Removes the image from both the server's engine and the local one, and ignores failures
        // such as the image never having been built.
        for (auto* side : {&kv::testing::server_docker, &kv::testing::local_docker})
            (void)(*side)({"rmi", "-f", image});
    }

    void write_project(std::string_view extra_step)
    {
        // extra_step lands between FROM and CMD; the command traps TERM and exits 0, so the
        // container stops at once when compose takes it down.
        kv::testing::write_text_file(project_dir / "Dockerfile",
            fmt::format("FROM {}\n{}CMD [\"sh\", \"-c\", \"trap 'exit 0' TERM; while true; do sleep 1; done\"]\n",
                kv::testing::bed_var("KV_BASE_IMAGE"), extra_step));
        // The single service web is built from the project directory and tagged with the fixture's
        // image, the same name that deploy_args selects.
        kv::testing::write_text_file(project_dir / "docker-compose.yml",
            fmt::format("services:\n  web:\n    build: .\n    image: {}\n", image));
    }

    // build_options is the JSON of the config's buildOptions, or empty for none.
    std::string deploy_args(std::string_view build_options = {}) const
    {
        // With options, the text becomes "buildOptions":<json>, and it is placed just before
        // "compress"; without them, the key is left out entirely.
        std::string options = build_options.empty() ? "" : fmt::format(R"("buildOptions":{},)", build_options);
        // Doubled braces are fmt's escapes for literal JSON braces; the deploymentId dep-<suffix>
        // is the one history_list is queried with later.
        return fmt::format(R"({{"config":{{"deploymentId":"dep-{}","composePath":"{}","selectedImages":[{{"service":"web","image":"{}","hasDockerfile":true}}],"remotePath":"{}",{}"compress":false,"sshConfig":{{"host":"{}","port":{},"username":"{}","privateKeyPath":"{}"}}}}}})",
            suffix, (project_dir / "docker-compose.yml").string(), image, remote_dir, options, kv::testing::bed_var("KV_SSH_HOST"),
            kv::testing::bed_var("KV_SSH_PORT"), kv::testing::bed_var("KV_SSH_USER"), kv::testing::bed_var("KV_SSH_KEY"));
    }

    // Runs the runner; while_running is called with its process id and the stderr so far
    // every 50 ms until it ends.
    kv::testing::Invocation invoke(std::string_view command, std::string_view args,
        const std::function<void(pid_t, const std::string& err_so_far)>& while_running = {})
    {
        kv::testing::InvokeSetup setup;
        setup.home = home.path();
        // Points the runner's docker at the bed's local engine, where the build happens.
        setup.environment = {{"DOCKER_HOST", kv::testing::bed_var("KV_LOCAL_DOCKER_HOST")}};
        setup.while_running = while_running;
        return kv::testing::invoke(setup, {std::string(command), std::string(args)});
    }

    kv::testing::TemporaryHome home;
    kv::testing::TemporaryDirectory project_root;
    std::filesystem::path project_dir;
    std::string suffix, image, remote_dir;
};

TEST_F(DeployInvokeBed, DeployResolvesThenRollbackReachesTheRecordedEntry)
{
    write_project("");
    // The deploy's stdout holds only the result line; progress events go to stderr, where the
    // check below finds the final done step.
    kv::testing::Invocation deployed = invoke("deploy", deploy_args());
    EXPECT_EQ(deployed.out, "{\"ok\":{\"success\":true}}\n") << deployed.err;
    EXPECT_EQ(deployed.exit_status, 0);
    EXPECT_THAT(deployed.err, HasSubstr(R"({"event":"deploy-step","payload":{"step":"done","status":"done"}})"));

    kv::testing::Invocation history = invoke("history_list", fmt::format(R"({{"deploymentId":"dep-{}"}})", suffix));
    // Takes the first "id" in the history output; 6 is the length of "id":" so that for
    // ..."id":"h1",... the substring runs from h to the next quote and yields h1.
    auto at = history.out.find("\"id\":\"");
    ASSERT_NE(at, std::string::npos) << history.out;
    std::string id = history.out.substr(at + 6, history.out.find('"', at + 6) - at - 6);

    std::string ssh = fmt::format(R"({{"host":"{}","port":{},"username":"{}","privateKeyPath":"{}"}})",
        kv::testing::bed_var("KV_SSH_HOST"), kv::testing::bed_var("KV_SSH_PORT"), kv::testing::bed_var("KV_SSH_USER"),
        kv::testing::bed_var("KV_SSH_KEY"));
    kv::testing::Invocation rolled = invoke("rollback", fmt::format(R"({{"historyId":"{}","sshConfig":{}}})", id, ssh));
    EXPECT_EQ(rolled.out, "{\"ok\":{\"success\":true}}\n") << rolled.err;
    EXPECT_THAT(rolled.err, HasSubstr("Rolling back to version"));

    // An unknown history id still returns an ok envelope, carrying success false and the error
    // message, rather than failing the call.
    kv::testing::Invocation missing = invoke("rollback", fmt::format(R"({{"historyId":"nope","sshConfig":{}}})", ssh));
    EXPECT_EQ(missing.out, "{\"ok\":{\"success\":false,\"error\":\"히스토리 항목을 찾을 수 없습니다.\"}}\n");
}

TEST_F(DeployInvokeBed, SigusrOneCancelsARunningBuild)
{
    // The buildx form. The step is this run's alone, so that no earlier build has it cached.
    write_project("RUN echo " + suffix + " > /dev/null && sleep 30\n");
    // Makes sure only one SIGUSR1 is sent, although the callback keeps being called every 50 ms.
    bool signalled = false;
    auto started = std::chrono::steady_clock::now();
    std::string build_options = R"({"buildArgs":[{"key":"K","value":"V"}]})";
    kv::testing::Invocation cancelled = invoke("deploy", deploy_args(build_options), [&](pid_t pid, const std::string& err) {
        // The build's own output names the step, so the build process runs and is recorded.
        if (!signalled && err.find("&& sleep 30") != std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            ::kill(pid, SIGUSR1);
            signalled = true;
        }
    });
    // Fails the test if the step never showed in stderr and so no signal was sent.
    EXPECT_TRUE(signalled);
    // The cancel ends the deploy with an ok envelope carrying success false and the cancel
    // message, and the runner still exits with status 0.
    EXPECT_EQ(cancelled.out, "{\"ok\":{\"success\":false,\"error\":\"배포가 취소되었습니다.\"}}\n") << cancelled.err;
    EXPECT_EQ(cancelled.exit_status, 0);
    // The bound sits below the step's 30 second sleep, so passing shows the build was stopped
    // rather than left to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(25));
    // The cancel is reported against the build step, with the same message as the result.
    EXPECT_THAT(cancelled.err,
        HasSubstr(R"({"event":"deploy-step","payload":{"step":"build","status":"error","detail":"배포가 취소되었습니다."}})"));
}

}
}
