// Image transfer benchmark on the test bed (tests/bed/up.sh): times the engine's image stream
// (compression off) against `docker save IMAGE | ssh HOST docker load` with OpenSSH, for a
// generated image of at least 500 MB, and prints the ratio (target: at most 1.15).
//
//   set -a; . "$KV_BED_DIR/env"; set +a; build/bench/transfer_bench [megabytes] [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "engine/local/login_path.h"
#include "engine/local/process.h"
#include "engine/run/event_sink.h"
#include "engine/run/image_stream.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/shell_quote.h"

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

class QuietSink final : public engine::EventSink {
public:
    void emit(std::string_view, std::string_view) override { }
};

std::string need(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) {
        fmt::print(stderr, "{} is not set: start the test bed and source $KV_BED_DIR/env\n", name);
        std::exit(2);
    }
    return value;
}

// Runs a program to its end; exits the benchmark when it fails.
void run(const std::string& program, const std::vector<std::string>& arguments,
    std::vector<std::pair<std::string, std::string>> environment = {})
{
    engine::ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.environment_overrides = std::move(environment);
    spec.stdout_mode = engine::Stdio::Null;
    auto child = engine::ChildProcess::spawn(spec);
    auto status = child ? child->wait() : Result<engine::ExitStatus>(fail(child.error()));
    if (!status || !status->success()) {
        fmt::print(stderr, "{} failed\n", program);
        std::exit(1);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}

int main(int argc, char** argv)
{
    long megabytes = argc > 1 ? std::atol(argv[1]) : 600;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (megabytes < 500) {
        fmt::print(stderr, "the image must be at least 500 MB\n");
        return 2;
    }
    std::string shim = need("KV_SHIM_BIN");
    std::string local = need("KV_LOCAL_DOCKER_HOST");
    std::string server = need("KV_SERVER_DOCKER_HOST");
    std::string base_image = need("KV_BASE_IMAGE");
    records::SshRuntime ssh;
    ssh.host = need("KV_SSH_HOST");
    ssh.port = static_cast<uint16_t>(std::stoi(need("KV_SSH_PORT")));
    ssh.username = need("KV_SSH_USER");
    ssh.private_key_path = need("KV_SSH_KEY");
    ssh.auth_method = "key";

    // A HOME of its own: known_hosts for the engine and a login profile that puts the shim
    // first, as the tests do.
    std::string home_pattern = (std::filesystem::temp_directory_path() / "kv-bench-XXXXXX").string();
    std::filesystem::path home = ::mkdtemp(home_pattern.data());
    std::ofstream(home / ".bash_profile") << "export PATH='" << shim << "':$PATH\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("DOCKER_HOST", local.c_str(), 1);
    std::string path = engine::cached_login_path();
    std::vector<std::pair<std::string, std::string>> docker_env = { { "PATH", path } };

    std::string image = fmt::format("kvbench/blob:{}m", megabytes);
    std::filesystem::path context = home / "context";
    std::filesystem::create_directories(context);
    // Random bytes, so neither side can take a shortcut.
    std::ofstream(context / "Dockerfile") << fmt::format(
        "FROM {}\nRUN head -c {} /dev/urandom > /blob\n", base_image, megabytes * 1000 * 1000);
    fmt::print("building {} ...\n", image);
    run("docker", { "build", "-q", "-t", image, context.string() }, docker_env);

    auto remove_on_server = [&] {
        engine::ProcessSpec spec;
        spec.program = "/usr/bin/docker";
        spec.arguments = { "rmi", "-f", image, "kvbench/blob:kestravine-1" };
        spec.environment_overrides = { { "DOCKER_HOST", server } };
        spec.stdout_mode = engine::Stdio::Null;
        spec.stderr_mode = engine::Stdio::Null;
        if (auto child = engine::ChildProcess::spawn(spec))
            (void)child->wait();
    };

    std::string ssh_command = fmt::format(
        "docker save {} | ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR "
        "-i {} -p {} {}@{} docker load",
        engine::shell_quote(image), engine::shell_quote(*ssh.private_key_path), ssh.port, engine::shell_quote(ssh.username),
        engine::shell_quote(ssh.host));

    std::vector<double> engine_seconds;
    std::vector<double> openssh_seconds;
    QuietSink sink;
    std::atomic<bool> cancel { false };
    for (int round = 0; round < rounds; ++round) {
        remove_on_server();
        auto session = engine::connect_ssh(ssh);
        if (!session) {
            fmt::print(stderr, "{}\n", session.error());
            return 1;
        }
        auto started = Clock::now();
        auto sent = engine::transfer_image(sink, *session, cancel, { "blob", image, "kvbench/blob:kestravine-1" }, false);
        engine_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        if (!sent) {
            fmt::print(stderr, "engine transfer failed: {}\n", sent.error());
            return 1;
        }

        remove_on_server();
        started = Clock::now();
        run("/bin/sh", { "-c", ssh_command }, docker_env);
        openssh_seconds.push_back(std::chrono::duration<double>(Clock::now() - started).count());
        fmt::print("round {}: engine {:.2f} s, docker save | ssh docker load {:.2f} s\n", round + 1, engine_seconds.back(),
            openssh_seconds.back());
    }
    remove_on_server();
    double ratio = median(engine_seconds) / median(openssh_seconds);
    fmt::print("image {} ({} MB): engine {:.2f} s, OpenSSH pipe {:.2f} s (medians of {}), ratio {:.3f} (target <= 1.15)\n",
        image, megabytes, median(engine_seconds), median(openssh_seconds), rounds, ratio);
    std::filesystem::remove_all(home);
    return 0;
}
