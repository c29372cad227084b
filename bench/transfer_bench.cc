// Image transfer benchmark on the test bed (tests/bed/up.sh), run by hand, never by CI. In one
// invocation and on one image made of real files (the start of a tar of /usr, about 3×
// compressible), it times, in alternating pairs:
//   the engine's plain stream       against  docker save | ssh HOST docker load
//   the engine's compressed stream  against  docker save | pigz -6 | ssh …  and  … | gzip -6 | ssh …
// over the bed's loopback sshd and over a 100 Mbit/s link (bench/shaped_link.sh: a network
// namespace of the bed's own, shaped with tbf), then prints each ratio of medians, the engine's
// compressed size against pigz's, the time the link alone needs for the compressed bytes, and
// the engine's peak memory above the process's size before each transfer.
//
//   set -a; . "$KV_BED_DIR/env"; set +a; build/bench/transfer_bench [megabytes] [rounds]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "engine/local/byte_source.h"
#include "engine/local/gzip_stream.h"
#include "engine/local/login_path.h"
#include "engine/local/process.h"
#include "engine/run/event_sink.h"
#include "engine/run/image_stream.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/shell_quote.h"

#ifndef KV_SHAPED_LINK_SCRIPT
#error "KV_SHAPED_LINK_SCRIPT names bench/shaped_link.sh"
#endif

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

class QuietSink final : public engine::EventSink {
public:
    void emit(std::string_view, std::string_view) override { }
};

[[noreturn]] void give_up(const std::string& message)
{
    fmt::print(stderr, "{}\n", message);
    std::exit(1);
}

std::string need(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value) {
        fmt::print(stderr, "{} is not set: start the test bed and source $KV_BED_DIR/env\n", name);
        std::exit(2);
    }
    return value;
}

// Runs a program to its end and gives its standard output; gives up when it fails.
std::string run(const std::string& program, const std::vector<std::string>& arguments,
    std::vector<std::pair<std::string, std::string>> environment = {})
{
    engine::ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.environment_overrides = std::move(environment);
    spec.stdout_mode = engine::Stdio::Pipe;
    auto child = engine::ChildProcess::spawn(spec);
    if (!child)
        give_up(fmt::format("{}: {}", program, child.error()));
    auto output = child->take_stdout()->read_to_end();
    auto status = child->wait();
    if (!output || !status || !status->success())
        give_up(fmt::format("{} {} failed", program, fmt::join(arguments, " ")));
    return *output;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point started)
{
    return std::chrono::duration<double>(Clock::now() - started).count();
}

// A field of /proc/self/status in bytes.
uint64_t status_bytes(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}

// Makes VmHWM start again from the current size.
void reset_peak_memory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Link {
    std::string name;
    records::SshRuntime ssh;
};

struct Bench {
    std::string image;
    std::vector<std::pair<std::string, std::string>> docker_env;
    std::string server;
    std::atomic<bool> cancel { false };
    uint64_t peak_memory_above_start = 0;

    void remove_on_server() const
    {
        engine::ProcessSpec spec;
        spec.program = "/usr/bin/docker";
        spec.arguments = { "rmi", "-f", image, "kvbench/usr:kestravine-1" };
        spec.environment_overrides = { { "DOCKER_HOST", server } };
        spec.stdout_mode = engine::Stdio::Null;
        spec.stderr_mode = engine::Stdio::Null;
        if (auto child = engine::ChildProcess::spawn(spec))
            (void)child->wait();
    }

    double engine_transfer(const Link& link, bool compress)
    {
        remove_on_server();
        auto session = engine::connect_ssh(link.ssh);
        if (!session)
            give_up(session.error());
        QuietSink sink;
        const uint64_t before = status_bytes("VmRSS");
        reset_peak_memory();
        auto started = Clock::now();
        auto sent = engine::transfer_image(sink, *session, cancel, { "usr", image, "kvbench/usr:kestravine-1" }, compress);
        double took = seconds_since(started);
        peak_memory_above_start = std::max(peak_memory_above_start, status_bytes("VmHWM") - before);
        if (!sent)
            give_up(fmt::format("engine transfer failed: {}", sent.error()));
        return took;
    }

    // docker save IMAGE [| FILTER] | ssh HOST docker load, with OpenSSH's defaults.
    double openssh_pipe(const Link& link, std::string_view filter)
    {
        remove_on_server();
        std::string command = fmt::format(
            "docker save {} {} | ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
            "-o LogLevel=ERROR -i {} -p {} {}@{} docker load > /dev/null",
            engine::shell_quote(image), filter, engine::shell_quote(*link.ssh.private_key_path), link.ssh.port,
            engine::shell_quote(link.ssh.username), engine::shell_quote(link.ssh.host));
        auto started = Clock::now();
        run("/bin/sh", { "-c", command }, docker_env);
        return seconds_since(started);
    }

    uint64_t engine_compressed_size()
    {
        engine::ProcessSpec spec;
        spec.program = "docker";
        spec.arguments = { "save", image };
        spec.environment_overrides = docker_env;
        spec.stdout_mode = engine::Stdio::Pipe;
        auto save = engine::ChildProcess::spawn(spec);
        if (!save)
            give_up(save.error());
        engine::GzipStream gzip(std::make_unique<engine::PipeSource>(std::move(*save->take_stdout())));
        std::vector<char> buffer(engine::image_stream_buffer_size);
        uint64_t size = 0;
        for (;;) {
            auto got = gzip.read(buffer);
            if (!got)
                give_up(got.error());
            if (*got == 0)
                break;
            size += *got;
        }
        (void)save->wait();
        return size;
    }

    uint64_t pipe_size(std::string_view filter)
    {
        std::string output = run("/bin/sh",
            { "-c", fmt::format("docker save {} {} | wc -c", engine::shell_quote(image), filter) }, docker_env);
        return std::stoull(output);
    }
};

// The five ways of sending, in the order of the pairs.
enum class Way { EnginePlain, OpenSsh, EngineGzip, Pigz, Gzip };
constexpr Way all_ways[] = { Way::EnginePlain, Way::OpenSsh, Way::EngineGzip, Way::Pigz, Way::Gzip };

std::string_view way_name(Way way)
{
    switch (way) {
    case Way::EnginePlain:
        return "engine plain";
    case Way::OpenSsh:
        return "ssh pipe";
    case Way::EngineGzip:
        return "engine gzip";
    case Way::Pigz:
        return "pigz -6 pipe";
    case Way::Gzip:
        return "gzip -6 pipe";
    }
    return "";
}

double send(Bench& bench, const Link& link, Way way)
{
    switch (way) {
    case Way::EnginePlain:
        return bench.engine_transfer(link, false);
    case Way::OpenSsh:
        return bench.openssh_pipe(link, "");
    case Way::EngineGzip:
        return bench.engine_transfer(link, true);
    case Way::Pigz:
        return bench.openssh_pipe(link, "| pigz -6");
    case Way::Gzip:
        return bench.openssh_pipe(link, "| gzip -6");
    }
    return 0;
}

// Each round runs the pairs (engine plain, ssh pipe) and (engine gzip, pigz pipe, gzip pipe),
// the engine first in even rounds and last in odd ones.
std::vector<Way> round_order(int round)
{
    std::vector<Way> order;
    for (auto pair : { std::vector { Way::EnginePlain, Way::OpenSsh }, std::vector { Way::EngineGzip, Way::Pigz, Way::Gzip } }) {
        if (round % 2 == 1)
            std::reverse(pair.begin(), pair.end());
        order.insert(order.end(), pair.begin(), pair.end());
    }
    return order;
}

// Starts the shaped link; it is stopped again when the benchmark ends.
Link start_shaped_link(const records::SshRuntime& loopback)
{
    std::istringstream words(run("bash", { KV_SHAPED_LINK_SCRIPT, "start" }));
    Link link { "100 Mbit/s link", loopback };
    int port = 0;
    words >> link.ssh.host >> port;
    if (!words)
        give_up("the shaped link did not say where its sshd listens");
    link.ssh.port = static_cast<uint16_t>(port);
    std::atexit([] {
        engine::ProcessSpec spec;
        spec.program = "bash";
        spec.arguments = { KV_SHAPED_LINK_SCRIPT, "stop" };
        if (auto child = engine::ChildProcess::spawn(spec))
            (void)child->wait();
    });
    return link;
}

void print_ratio(std::string_view what, double ratio, std::string_view goal)
{
    fmt::print("  {:<44} {:6.3f}   (goal {})\n", what, ratio, goal);
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    long megabytes = argc > 1 ? std::atol(argv[1]) : 400;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (megabytes < 100 || rounds < 3) {
        fmt::print(stderr, "usage: transfer_bench [megabytes >= 100] [rounds >= 3]\n");
        return 2;
    }
    std::string shim = need("KV_SHIM_BIN");
    std::string local = need("KV_LOCAL_DOCKER_HOST");
    Bench bench;
    bench.server = need("KV_SERVER_DOCKER_HOST");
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
    bench.docker_env = { { "PATH", engine::cached_login_path() } };

    bench.image = fmt::format("kvbench/usr:{}m", megabytes);
    std::filesystem::path context = home / "context";
    std::filesystem::create_directories(context);
    run("/bin/sh", { "-c", fmt::format("tar --sort=name -C /usr -cf - lib bin share 2>/dev/null | head -c {} > {}",
                               megabytes * 1000 * 1000, engine::shell_quote((context / "payload").string())) });
    std::ofstream(context / "Dockerfile") << fmt::format("FROM {}\nCOPY payload /payload\n", base_image);
    fmt::print("building {} ...\n", bench.image);
    run("docker", { "build", "-q", "-t", bench.image, context.string() }, bench.docker_env);
    std::filesystem::remove(context / "payload");

    const uint64_t image_bytes = bench.pipe_size("");
    const uint64_t pigz_bytes = bench.pipe_size("| pigz -6");
    const uint64_t engine_bytes = bench.engine_compressed_size();
    fmt::print("docker save gives {} bytes; pigz -6 {} bytes; the engine's gzip {} bytes\n", image_bytes, pigz_bytes,
        engine_bytes);

    std::vector<Link> links { { "loopback", ssh }, start_shaped_link(ssh) };
    std::map<std::pair<size_t, Way>, std::vector<double>> times;
    for (int round = 0; round < rounds; ++round) {
        for (size_t l = 0; l < links.size(); ++l) {
            std::string line = fmt::format("round {} {}:", round + 1, links[l].name);
            for (Way way : round_order(round)) {
                double took = send(bench, links[l], way);
                times[{ l, way }].push_back(took);
                line += fmt::format(" {} {:.2f} s,", way_name(way), took);
            }
            line.pop_back();
            fmt::print("{}\n", line);
        }
    }
    bench.remove_on_server();

    fmt::print("\n{} ({} MB of /usr), medians of {} rounds; each ratio is the median of the rounds' ratios:\n",
        bench.image, megabytes, rounds);
    for (size_t l = 0; l < links.size(); ++l) {
        auto m = [&](Way way) { return median(times[{ l, way }]); };
        // The median of one round's engine time over another way's, each round on its own.
        auto ratio = [&](Way engine, auto&& other_seconds) {
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round)
                ratios.push_back(times[{ l, engine }][round] / other_seconds(round));
            return median(ratios);
        };
        auto against = [&](Way other) { return [&, other](int round) { return times[{ l, other }][round]; }; };
        std::string medians;
        for (Way way : all_ways)
            medians += fmt::format(" {} {:.2f} s,", way_name(way), m(way));
        medians.pop_back();
        fmt::print("{}:{}\n", links[l].name, medians);
        const bool shaped = l > 0;
        print_ratio("engine plain / ssh pipe", ratio(Way::EnginePlain, against(Way::OpenSsh)), shaped ? "none" : "<= 1.00");
        print_ratio("engine gzip / pigz -6 pipe", ratio(Way::EngineGzip, against(Way::Pigz)), shaped ? "none" : "<= 1.00");
        print_ratio("engine gzip / gzip -6 pipe", ratio(Way::EngineGzip, against(Way::Gzip)), "none");
        if (shaped) {
            // The link's rate as the plain ssh pipe of the same round reaches it, with SSH's and
            // TCP's overhead; the compressed bytes alone would take this long on it.
            auto link_alone = [&](int round) {
                return static_cast<double>(engine_bytes) / (static_cast<double>(image_bytes) / times[{ l, Way::OpenSsh }][round]);
            };
            fmt::print("  link rate through ssh {:.1f} Mbit/s; the compressed bytes alone take {:.2f} s on it\n",
                image_bytes / m(Way::OpenSsh) * 8 / 1e6, engine_bytes / (image_bytes / m(Way::OpenSsh)));
            print_ratio("engine gzip / (compressed bytes / link rate)", ratio(Way::EngineGzip, link_alone), "<= 1.05");
        }
    }
    print_ratio("engine gzip size / pigz -6 size", static_cast<double>(engine_bytes) / pigz_bytes, "<= 1.01");
    fmt::print("  {:<44} {:6.1f} MB (goal <= 64 MB)\n", "engine peak memory above its size before",
        bench.peak_memory_above_start / 1e6);
    std::filesystem::remove_all(home);
    return 0;
}
