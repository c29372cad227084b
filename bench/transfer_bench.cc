// Image transfer benchmark on the test bed (tests/bed/up.sh), run by hand, never by CI. In one
// invocation and on one image made of real files (the start of a tar of /usr, about 2.4×
// compressible), it times, in alternating pairs:
//   the engine's plain stream       against  docker save | ssh HOST docker load
//   the engine's compressed stream  against  docker save | pigz -6 | ssh …  and  … | gzip -6 | ssh …
// over the bed's loopback sshd and over a 100 Mbit/s link (bench/shaped_link.sh: a network
// namespace of the bed's own, shaped with tbf), then prints each ratio of medians, the engine's
// compressed size against pigz's and the engine's peak memory above the process's size before
// each transfer.
//
// On the shaped link each round also measures what the time of a compressed transfer is made
// of, so that its ratio has an honest denominator:
//   the link rate: the compressed size in zeros through the engine's own SSH channel into
//     `cat > /dev/null`, at the steady rate of the stream's middle half, so the payload rate
//     that tbf leaves after TCP/IP and SSH framing; and, for comparison, the same bytes over
//     plain TCP from the far side (the link is shaped alike both ways), from its first byte;
//   the link-only time: the compressed bytes ÷ that rate;
//   docker's serial parts, which no pipe can overlap with the link: docker save writes the
//     whole image aside before its first byte, and docker load applies the layers only after
//     its last one. Both are timed on the bed's engines directly, without SSH.
// The goal's ratio is the compressed transfer over the link-only time. The floor ratio divides
// by docker's serial parts plus the same stream timed from its start, with its opening and its
// first window: how far the pipe itself is from the best any `docker save | … | ssh docker load`
// can do here.
//
// With "long" first it runs over a long and lossy link instead (bench/long_link.sh: delay and
// loss made by a wirefilter between two VDE hubs), one point of delay and loss after the
// other, and times only the engine's plain and gzip streams against the ssh and pigz -6 pipes,
// each counting its SSH connection.
//
//   set -a; . "$KV_BED_DIR/env"; set +a; build/bench/transfer_bench [megabytes] [rounds]
//   build/bench/transfer_bench long [megabytes] [rounds] [DELAY/LOSS ...]   # default 50/0 100/1 300/3
//   build/bench/transfer_bench zeros [megabytes] [rounds]   # zeros into cat on loopback, no docker
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file_descriptor.h"
#include "engine/local/byte_source.h"
#include "engine/local/gzip_stream.h"
#include "engine/local/login_path.h"
#include "engine/local/process.h"
#include "engine/run/event_sink.h"
#include "engine/run/image_stream.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/shell_quote.h"

#ifndef KV_SHAPED_LINK_SCRIPT
#error "KV_SHAPED_LINK_SCRIPT names bench/shaped_link.sh"
#endif
#ifndef KV_LONG_LINK_SCRIPT
#error "KV_LONG_LINK_SCRIPT names bench/long_link.sh"
#endif

namespace {

using namespace kv;
using Clock = std::chrono::steady_clock;

class QuietSink final : public engine::EventSink {
public:
    void emit(std::string_view, std::string_view) override {}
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
    std::string peer_address; // this side's address on the shaped link; empty on loopback
    // Whether the time of the engine's transfer counts its SSH connection, as a pipe's does
    // its own: on a long and lossy link the handshake alone takes seconds.
    bool time_connect = false;
};

// What one round measures on the shaped link besides the five ways, in seconds.
struct LinkParts {
    double tcp = 0;              // the compressed size in zeros over plain TCP
    double ssh_stream = 0;       // the same through the engine's SSH channel, at its steady rate
    double ssh_stream_whole = 0; // that stream from its start
    double save_head = 0;        // docker save until its first byte
    double load_tail = 0;        // docker load after its last byte, compressed input
};

// Receives one TCP connection from the shaped link's far side and gives the seconds from its
// first byte to its end.
double receive_over_tcp(const std::string& peer_address, uint64_t bytes)
{
    base::FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, peer_address.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    if (listener.get() < 0 || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::listen(listener.get(), 1) != 0 || ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        give_up(fmt::format("cannot listen on {}", peer_address));
    engine::ProcessSpec spec;
    spec.program = "bash";
    spec.arguments = {KV_SHAPED_LINK_SCRIPT, "send", std::to_string(bytes), std::to_string(ntohs(address.sin_port))};
    auto sender = engine::ChildProcess::spawn(spec);
    if (!sender)
        give_up(sender.error());
    pollfd waiting{listener.get(), POLLIN, 0};
    if (::poll(&waiting, 1, 30'000) != 1)
        give_up("the far side of the link did not connect");
    base::FileDescriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::vector<char> buffer(1024 * 1024);
    uint64_t received = 0;
    std::optional<Clock::time_point> first;
    for (;;) {
        auto got = connection.read_some(buffer.data(), buffer.size());
        if (!got)
            give_up(got.error());
        if (*got == 0)
            break;
        if (!first)
            first = Clock::now();
        received += *got;
    }
    double took = first ? seconds_since(*first) : 0;
    auto status = sender->wait();
    if (!status || !status->success() || received != bytes)
        give_up(fmt::format("the plain TCP stream over the link carried {} of {} bytes", received, bytes));
    return took;
}

struct Bench {
    std::string image;
    std::vector<std::pair<std::string, std::string>> docker_env;
    std::string server;
    std::filesystem::path compressed_file;
    std::atomic<bool> cancel{false};
    uint64_t peak_memory_above_start = 0;

    void remove_on_server() const
    {
        engine::ProcessSpec spec;
        spec.program = "/usr/bin/docker";
        spec.arguments = {"rmi", "-f", image, "kvbench/usr:kestravine-1"};
        spec.environment_overrides = {{"DOCKER_HOST", server}};
        spec.stdout_mode = engine::Stdio::Null;
        spec.stderr_mode = engine::Stdio::Null;
        if (auto child = engine::ChildProcess::spawn(spec))
            (void)child->wait();
    }

    double engine_transfer(const Link& link, bool compress)
    {
        remove_on_server();
        auto connecting = Clock::now();
        auto session = engine::connect_ssh(link.ssh);
        if (!session)
            give_up(session.error());
        QuietSink sink;
        const uint64_t before = status_bytes("VmRSS");
        reset_peak_memory();
        auto started = link.time_connect ? connecting : Clock::now();
        auto sent = engine::transfer_image(sink, *session, cancel, {"usr", image, "kvbench/usr:kestravine-1"}, compress);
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
        run("/bin/sh", {"-c", command}, docker_env);
        return seconds_since(started);
    }

    // The compressed size in zeros through a channel of the engine's into `cat > /dev/null`,
    // written as the image stream writes. Gives the seconds from opening the channel to its
    // close, and the seconds that size takes at the rate of the stream's middle half: the steady
    // rate, free of the stream's start, with the same bytes in flight at both of its ends.
    std::pair<double, double> engine_ssh_stream(const Link& link, uint64_t bytes)
    {
        auto session = engine::connect_ssh(link.ssh);
        if (!session)
            give_up(session.error());
        const std::vector<char> zeros(engine::image_stream_buffer_size, 0);
        auto started = Clock::now();
        auto channel = engine::open_session_channel(*session);
        if (!channel || !engine::channel_exec(*channel, "cat > /dev/null"))
            give_up("cannot start cat on the server");
        engine::InFlightLimit limit(engine::channel_write_window(*channel));
        std::optional<Clock::time_point> quarter;
        std::optional<Clock::time_point> three_quarters;
        for (uint64_t sent = 0; sent < bytes;) {
            size_t count = std::min<uint64_t>(bytes - sent, zeros.size());
            if (auto written = engine::channel_write_limited(*channel, std::string_view(zeros.data(), count), limit); !written)
                give_up(fmt::format("stream through the channel failed: {}", written.error().message));
            sent += count;
            if (!quarter && sent >= bytes / 4)
                quarter = Clock::now();
            if (!three_quarters && sent >= bytes / 4 * 3)
                three_quarters = Clock::now();
        }
        if (!engine::channel_send_eof(*channel) || engine::collect_output(*channel).exit_code != 0)
            give_up("cat on the server failed");
        return {seconds_since(started), std::chrono::duration<double>(*three_quarters - *quarter).count() * 2};
    }

    // The same zeros through OpenSSH's client into `cat > /dev/null`, with its defaults: its
    // connection included, which the engine's stream has open before.
    double openssh_stream(const Link& link, uint64_t bytes)
    {
        std::string command = fmt::format(
            "head -c {} /dev/zero | ssh -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
            "-o LogLevel=ERROR -i {} -p {} {}@{} 'cat > /dev/null'",
            bytes, engine::shell_quote(*link.ssh.private_key_path), link.ssh.port,
            engine::shell_quote(link.ssh.username), engine::shell_quote(link.ssh.host));
        auto started = Clock::now();
        run("/bin/sh", {"-c", command}, docker_env);
        return seconds_since(started);
    }

    // docker save straight into the server's docker load, no SSH between them: what no stream
    // over loopback can beat.
    double direct_pipe()
    {
        remove_on_server();
        std::string command = fmt::format("docker save {} | DOCKER_HOST={} docker load > /dev/null",
            engine::shell_quote(image), engine::shell_quote(server));
        auto started = Clock::now();
        run("/bin/sh", {"-c", command}, docker_env);
        return seconds_since(started);
    }

    // docker save until its first byte: it writes the whole image aside before it starts.
    double save_head() const
    {
        engine::ProcessSpec spec;
        spec.program = "docker";
        spec.arguments = {"save", image};
        spec.environment_overrides = docker_env;
        spec.stdout_mode = engine::Stdio::Pipe;
        auto started = Clock::now();
        auto save = engine::ChildProcess::spawn(spec);
        if (!save)
            give_up(save.error());
        auto output = save->take_stdout();
        std::vector<char> buffer(1024 * 1024);
        std::optional<double> head;
        for (;;) {
            auto got = output->read_some(buffer.data(), buffer.size());
            if (!got || *got == 0)
                break;
            if (!head)
                head = seconds_since(started);
        }
        auto status = save->wait();
        if (!head || !status || !status->success())
            give_up("docker save failed");
        return *head;
    }

    // The server engine's docker load fed the engine's compressed stream from a file, without
    // SSH: the seconds from its last input byte to its end.
    double load_tail() const
    {
        remove_on_server();
        engine::ProcessSpec spec;
        spec.program = "/usr/bin/docker";
        spec.arguments = {"load"};
        spec.environment_overrides = {{"DOCKER_HOST", server}};
        spec.stdin_mode = engine::Stdio::Pipe;
        spec.stdout_mode = engine::Stdio::Null;
        auto load = engine::ChildProcess::spawn(spec);
        if (!load)
            give_up(load.error());
        {
            auto input = *load->take_stdin();
            std::ifstream file(compressed_file, std::ios::binary);
            std::vector<char> buffer(1024 * 1024);
            while (file.read(buffer.data(), buffer.size()) || file.gcount() > 0) {
                std::string_view left(buffer.data(), static_cast<size_t>(file.gcount()));
                while (!left.empty()) {
                    ssize_t n = ::write(input.get(), left.data(), left.size());
                    if (n <= 0)
                        give_up("docker load stopped reading");
                    left.remove_prefix(static_cast<size_t>(n));
                }
            }
        }
        auto last_byte = Clock::now();
        auto status = load->wait();
        if (!status || !status->success())
            give_up("docker load of the compressed image failed");
        return seconds_since(last_byte);
    }

    // The engine's gzip of the image, kept in compressed_file; gives its size.
    uint64_t engine_compressed_size()
    {
        engine::ProcessSpec spec;
        spec.program = "docker";
        spec.arguments = {"save", image};
        spec.environment_overrides = docker_env;
        spec.stdout_mode = engine::Stdio::Pipe;
        auto save = engine::ChildProcess::spawn(spec);
        if (!save)
            give_up(save.error());
        engine::GzipStream gzip(std::make_unique<engine::PipeSource>(std::move(*save->take_stdout())));
        std::vector<char> buffer(engine::image_stream_buffer_size);
        std::ofstream file(compressed_file, std::ios::binary);
        uint64_t size = 0;
        for (;;) {
            auto got = gzip.read(buffer);
            if (!got)
                give_up(got.error());
            if (*got == 0)
                break;
            file.write(buffer.data(), static_cast<std::streamsize>(*got));
            size += *got;
        }
        (void)save->wait();
        return size;
    }

    uint64_t pipe_size(std::string_view filter)
    {
        std::string output = run("/bin/sh",
            {"-c", fmt::format("docker save {} {} | wc -c", engine::shell_quote(image), filter)}, docker_env);
        return std::stoull(output);
    }
};

// The five ways of sending, in the order of the pairs.
enum class Way {
    EnginePlain,
    OpenSsh,
    EngineGzip,
    Pigz,
    Gzip
};
constexpr Way all_ways[] = {Way::EnginePlain, Way::OpenSsh, Way::EngineGzip, Way::Pigz, Way::Gzip};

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
    for (auto pair : {std::vector{Way::EnginePlain, Way::OpenSsh}, std::vector{Way::EngineGzip, Way::Pigz, Way::Gzip}}) {
        if (round % 2 == 1)
            std::reverse(pair.begin(), pair.end());
        order.insert(order.end(), pair.begin(), pair.end());
    }
    return order;
}

// Starts the shaped link; it is stopped again when the benchmark ends.
Link start_shaped_link(const records::SshRuntime& loopback)
{
    std::istringstream words(run("bash", {KV_SHAPED_LINK_SCRIPT, "start"}));
    Link link{"100 Mbit/s link", loopback, {}};
    int port = 0;
    words >> link.ssh.host >> port >> link.peer_address;
    if (!words)
        give_up("the shaped link did not say where its sshd listens");
    link.ssh.port = static_cast<uint16_t>(port);
    std::atexit([] {
        engine::ProcessSpec spec;
        spec.program = "bash";
        spec.arguments = {KV_SHAPED_LINK_SCRIPT, "stop"};
        if (auto child = engine::ChildProcess::spawn(spec))
            (void)child->wait();
    });
    return link;
}

void print_ratio(std::string_view what, double ratio, std::string_view goal)
{
    fmt::print("  {:<52} {:6.3f}   (goal {})\n", what, ratio, goal);
}

// One point of the long link: the delay each way and the share of frames lost each way.
struct LongPoint {
    int delay_ms;
    double loss_percent;
};

void stop_long_link()
{
    engine::ProcessSpec spec;
    spec.program = "bash";
    spec.arguments = {KV_LONG_LINK_SCRIPT, "stop"};
    if (auto child = engine::ChildProcess::spawn(spec))
        (void)child->wait();
}

Link start_long_link(const records::SshRuntime& loopback, const LongPoint& point)
{
    std::istringstream words(run("bash",
        {KV_LONG_LINK_SCRIPT, "start", std::to_string(point.delay_ms), fmt::format("{}", point.loss_percent)}));
    Link link{fmt::format("{} ms, {} % loss", point.delay_ms, point.loss_percent), loopback, {}, true};
    int port = 0;
    words >> link.ssh.host >> port;
    if (!words)
        give_up("the long link did not say where its sshd listens");
    link.ssh.port = static_cast<uint16_t>(port);
    return link;
}

// The seconds one remote command takes on a connected session: a channel of its own, opened,
// run and closed. What a deploy pays for each of its remote commands on this link.
double remote_command_time(const Link& link)
{
    auto session = engine::connect_ssh(link.ssh);
    if (!session)
        give_up(session.error());
    auto started = Clock::now();
    auto done = engine::exec_remote(*session, "true");
    if (!done || done->exit_code != 0)
        give_up("true on the server failed");
    return seconds_since(started);
}

// Zeros into `cat > /dev/null` through the engine's channel and through OpenSSH's client, in
// alternating rounds: the SSH stream alone, without docker at either end.
void bench_zeros(Bench& bench, const Link& link, uint64_t bytes, int rounds)
{
    std::vector<double> engine_times;
    std::vector<double> openssh_times;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            engine_times.push_back(bench.engine_ssh_stream(link, bytes).first);
        openssh_times.push_back(bench.openssh_stream(link, bytes));
        if (round % 2 == 1)
            engine_times.push_back(bench.engine_ssh_stream(link, bytes).first);
        fmt::print("round {}: engine {:.2f} s, OpenSSH {:.2f} s\n", round + 1, engine_times.back(), openssh_times.back());
    }
    fmt::print("{} MB of zeros into cat, medians of {} rounds: engine {:.2f} s, OpenSSH {:.2f} s\n", bytes / 1000000,
        rounds, median(engine_times), median(openssh_times));
}

// "DELAY/LOSS", for example "300/3".
LongPoint parse_long_point(std::string_view text)
{
    const size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        give_up(fmt::format("a point of the long link is DELAY/LOSS, not {}", text));
    return {std::atoi(std::string(text.substr(0, slash)).c_str()), std::atof(std::string(text.substr(slash + 1)).c_str())};
}

// The engine's plain and gzip streams against the ssh and pigz -6 pipes at each point of the
// long link, in alternating rounds, one point after the other.
void bench_long_link(Bench& bench, const records::SshRuntime& loopback, const std::vector<LongPoint>& points, int rounds)
{
    std::atexit(stop_long_link);
    for (const LongPoint& point : points) {
        Link link = start_long_link(loopback, point);
        std::map<Way, std::vector<double>> times;
        std::vector<double> command_times;
        for (int round = 0; round < rounds; ++round) {
            command_times.push_back(remote_command_time(link));
            std::string line = fmt::format("round {} {}: one remote command {:.2f} s;", round + 1, link.name,
                command_times.back());
            for (Way way : round_order(round)) {
                if (way == Way::Gzip)
                    continue;
                double took = send(bench, link, way);
                times[way].push_back(took);
                line += fmt::format(" {} {:.2f} s,", way_name(way), took);
            }
            line.pop_back();
            fmt::print("{}\n", line);
        }
        auto ratio = [&](Way way, Way other) {
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round)
                ratios.push_back(times[way][round] / times[other][round]);
            return median(ratios);
        };
        fmt::print("{}: engine plain {:.2f} s, ssh pipe {:.2f} s, engine gzip {:.2f} s, pigz -6 pipe {:.2f} s (medians)\n",
            link.name, median(times[Way::EnginePlain]), median(times[Way::OpenSsh]), median(times[Way::EngineGzip]),
            median(times[Way::Pigz]));
        print_ratio("engine plain / ssh pipe", ratio(Way::EnginePlain, Way::OpenSsh), "<= 1.05");
        print_ratio("engine gzip / pigz -6 pipe", ratio(Way::EngineGzip, Way::Pigz), "<= 1.05");
        fmt::print("  one remote command: {:.2f} s (median)\n",
            median(command_times));
        stop_long_link();
    }
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool long_link = argc > 1 && std::string_view(argv[1]) == "long";
    const bool loopback_only = argc > 1 && std::string_view(argv[1]) == "loopback";
    const bool zeros_only = argc > 1 && std::string_view(argv[1]) == "zeros";
    if (long_link || loopback_only || zeros_only) {
        --argc;
        ++argv;
    }
    long megabytes = argc > 1 ? std::atol(argv[1]) : (long_link ? 30 : 400);
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    if (megabytes < (long_link ? 10 : 100) || rounds < 3) {
        fmt::print(stderr, "usage: transfer_bench [loopback] [megabytes >= 100] [rounds >= 3]\n"
                           "       transfer_bench long [megabytes >= 10] [rounds >= 3] [DELAY/LOSS ...]\n"
                           "       transfer_bench zeros [megabytes >= 100] [rounds >= 3]\n");
        return 2;
    }
    std::vector<LongPoint> long_points;
    for (int i = 3; i < argc; ++i)
        long_points.push_back(parse_long_point(argv[i]));
    if (long_points.empty())
        long_points = {{50, 0}, {100, 1}, {300, 3}};
    std::string docker_bin = need("KV_DOCKER_BIN");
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

    // A HOME of its own: known_hosts for the engine and a login profile that puts the client
    // folder first, as the tests do.
    std::string home_pattern = (std::filesystem::temp_directory_path() / "kv-bench-XXXXXX").string();
    std::filesystem::path home = ::mkdtemp(home_pattern.data());
    std::ofstream(home / ".bash_profile") << "export PATH='" << docker_bin << "':$PATH\n";
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("DOCKER_HOST", local.c_str(), 1);
    bench.docker_env = {{"PATH", engine::cached_login_path()}};
    if (zeros_only) {
        bench_zeros(bench, {"loopback", ssh, {}}, static_cast<uint64_t>(megabytes) * 1000 * 1000, rounds);
        std::filesystem::remove_all(home);
        return 0;
    }

    bench.image = fmt::format("kvbench/usr:{}m", megabytes);
    bench.compressed_file = home / "image.tar.gz";
    std::filesystem::path context = home / "context";
    std::filesystem::create_directories(context);
    run("/bin/sh", {"-c", fmt::format("tar --sort=name -C /usr -cf - lib bin share 2>/dev/null | head -c {} > {}", megabytes * 1000 * 1000, engine::shell_quote((context / "payload").string()))});
    std::ofstream(context / "Dockerfile") << fmt::format("FROM {}\nCOPY payload /payload\n", base_image);
    fmt::print("building {} ...\n", bench.image);
    run("docker", {"build", "-q", "-t", bench.image, context.string()}, bench.docker_env);
    std::filesystem::remove(context / "payload");

    const uint64_t image_bytes = bench.pipe_size("");
    const uint64_t pigz_bytes = bench.pipe_size("| pigz -6");
    const uint64_t engine_bytes = bench.engine_compressed_size();
    fmt::print("docker save gives {} bytes; pigz -6 {} bytes; the engine's gzip {} bytes\n", image_bytes, pigz_bytes,
        engine_bytes);

    if (long_link) {
        bench_long_link(bench, ssh, long_points, rounds);
        bench.remove_on_server();
        print_ratio("engine gzip size / pigz -6 size", static_cast<double>(engine_bytes) / pigz_bytes, "<= 1.01");
        std::filesystem::remove_all(home);
        return 0;
    }
    std::vector<Link> links{{"loopback", ssh, {}}};
    if (!loopback_only)
        links.push_back(start_shaped_link(ssh));
    std::map<std::pair<size_t, Way>, std::vector<double>> times;
    std::vector<LinkParts> parts;
    std::vector<double> direct; // loopback's floor, once a round
    for (int round = 0; round < rounds; ++round) {
        for (size_t l = 0; l < links.size(); ++l) {
            std::string line = fmt::format("round {} {}:", round + 1, links[l].name);
            for (Way way : round_order(round)) {
                double took = send(bench, links[l], way);
                times[{l, way}].push_back(took);
                line += fmt::format(" {} {:.2f} s,", way_name(way), took);
            }
            if (links[l].peer_address.empty()) {
                direct.push_back(bench.direct_pipe());
                line += fmt::format(" docker save | docker load without SSH {:.2f} s,", direct.back());
                line += fmt::format(" the image's size in zeros into cat: engine {:.2f} s, OpenSSH {:.2f} s,",
                    bench.engine_ssh_stream(links[l], image_bytes).first, bench.openssh_stream(links[l], image_bytes));
            }
            line.pop_back();
            fmt::print("{}\n", line);
            if (links[l].peer_address.empty())
                continue;
            LinkParts part;
            part.tcp = receive_over_tcp(links[l].peer_address, engine_bytes);
            std::tie(part.ssh_stream_whole, part.ssh_stream) = bench.engine_ssh_stream(links[l], engine_bytes);
            part.save_head = bench.save_head();
            part.load_tail = bench.load_tail();
            parts.push_back(part);
            fmt::print("round {} parts: compressed size over plain TCP {:.2f} s, through the engine's SSH channel {:.2f} s "
                       "at its steady rate ({:.2f} s from its start); docker save's first byte after {:.2f} s, docker load's "
                       "end {:.2f} s after its last byte\n",
                round + 1, part.tcp, part.ssh_stream, part.ssh_stream_whole, part.save_head, part.load_tail);
        }
    }
    bench.remove_on_server();

    fmt::print("\n{} ({} MB of /usr), medians of {} rounds; each ratio is the median of the rounds' ratios:\n",
        bench.image, megabytes, rounds);
    for (size_t l = 0; l < links.size(); ++l) {
        auto m = [&](Way way) { return median(times[{l, way}]); };
        // The median of one round's time of a way over a time of the same round.
        auto ratio = [&](Way way, auto&& other_seconds) {
            std::vector<double> ratios;
            for (int round = 0; round < rounds; ++round)
                ratios.push_back(times[{l, way}][round] / other_seconds(round));
            return median(ratios);
        };
        auto against = [&](Way other) { return [&, other](int round) { return times[{l, other}][round]; }; };
        std::string medians;
        for (Way way : all_ways)
            medians += fmt::format(" {} {:.2f} s,", way_name(way), m(way));
        medians.pop_back();
        fmt::print("{}:{}\n", links[l].name, medians);
        const bool shaped = !links[l].peer_address.empty();
        print_ratio("engine plain / ssh pipe", ratio(Way::EnginePlain, against(Way::OpenSsh)), shaped ? "none" : "<= 0.95");
        print_ratio("engine gzip / pigz -6 pipe", ratio(Way::EngineGzip, against(Way::Pigz)), shaped ? "none" : "<= 0.95");
        print_ratio("engine gzip / gzip -6 pipe", ratio(Way::EngineGzip, against(Way::Gzip)), "none");
        if (!shaped) {
            auto floor = [&](int round) { return direct[round]; };
            fmt::print("  docker save | docker load without SSH: {:.2f} s (median)\n", median(direct));
            print_ratio("engine plain / no SSH", ratio(Way::EnginePlain, floor), "none");
            print_ratio("ssh pipe / no SSH", ratio(Way::OpenSsh, floor), "none");
            continue;
        }
        auto of_parts = [&](auto field) {
            std::vector<double> values;
            for (const LinkParts& part : parts)
                values.push_back(part.*field);
            return median(values);
        };
        auto megabits = [&](double seconds) { return engine_bytes / seconds * 8 / 1e6; };
        fmt::print("  link rate for the payload: {:.1f} Mbit/s through the engine's SSH channel, {:.1f} Mbit/s over plain TCP\n",
            megabits(of_parts(&LinkParts::ssh_stream)), megabits(of_parts(&LinkParts::tcp)));
        fmt::print("  the compressed bytes alone take {:.2f} s on it ({:.2f} s as a new stream from its start); docker's "
                   "serial parts: save {:.2f} s before its first byte, load {:.2f} s after its last\n",
            of_parts(&LinkParts::ssh_stream), of_parts(&LinkParts::ssh_stream_whole), of_parts(&LinkParts::save_head),
            of_parts(&LinkParts::load_tail));
        auto link_alone = [&](int round) { return parts[round].ssh_stream; };
        // What any docker save | … | ssh docker load pays on this link: docker's serial parts
        // and one new stream of the compressed size.
        auto floor = [&](int round) { return parts[round].save_head + parts[round].ssh_stream_whole + parts[round].load_tail; };
        print_ratio("engine gzip / (compressed bytes / link rate)", ratio(Way::EngineGzip, link_alone), "<= 1.05");
        print_ratio("pigz -6 pipe / (compressed bytes / link rate)", ratio(Way::Pigz, link_alone), "none");
        print_ratio("engine gzip / (save head + new stream + load tail)", ratio(Way::EngineGzip, floor), "none");
        print_ratio("pigz -6 pipe / (save head + new stream + load tail)", ratio(Way::Pigz, floor), "none");
    }
    print_ratio("engine gzip size / pigz -6 size", static_cast<double>(engine_bytes) / pigz_bytes, "<= 1.01");
    fmt::print("  {:<52} {:6.1f} MB (goal <= 64 MB)\n", "engine peak memory above its size before",
        bench.peak_memory_above_start / 1e6);
    std::filesystem::remove_all(home);
    return 0;
}
