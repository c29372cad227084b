// Servers that accept the connection and then say nothing (or only their banner), met as the
// page meets them: through the headless runner's test_connection and deploy.
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/ssh/connect.h"
#include "support/invocation.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Accepts every connection on a loopback port and keeps it open, sending at most the banner.
class SilentServer {
public:
    // Binds an ephemeral loopback port with room for sixteen pending connections and starts
    // serving before returning, so port() is valid at once.
    explicit SilentServer(std::string banner)
        : banner_(std::move(banner))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ ends serve within one 50 ms poll; the join comes before closing the accepted sockets,
    // because serve is the only other user of accepted_.
    ~SilentServer()
    {
        stop_ = true;
        thread_.join();
        for (int fd : accepted_)
            ::close(fd);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    // Polls in 50 ms steps so stop_ is noticed even when nobody connects; a failed accept is
    // skipped.
    void serve()
    {
        while (!stop_) {
            pollfd watched{listener_, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0)
                continue;
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            // An empty banner means the server sends nothing; otherwise the banner goes out once
            // and the connection then stays silent.
            if (!banner_.empty())
                (void)::write(fd, banner_.data(), banner_.size());
            // Connections are kept open, so the client waits on a live socket instead of seeing
            // end of file.
            accepted_.push_back(fd);
        }
    }

    std::string banner_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<int> accepted_;
    std::thread thread_;
};

struct Kind {
    const char* name;
    const char* banner;
};
// Two cases: no bytes at all, and a valid SSH banner followed by silence; both must end at the
// same bound.
constexpr Kind kinds[] = {{"silent", ""}, {"banner only", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"}};

// Braces are doubled for fmt; password auth for nobody is never tried, because the handshake never
// completes.
std::string ssh_config(std::uint16_t port)
{
    return fmt::format(R"({{"host":"127.0.0.1","port":{},"username":"nobody","password":"x","authMethod":"password"}})", port);
}

// The runner with a guard: one that still runs well past the bound is killed, so that a hang
// fails the test instead of holding it.
testing::Invocation invoke_guarded(const testing::TemporaryHome& home, const std::vector<std::string>& arguments,
    const std::function<void(pid_t, Clock::duration)>& while_running = {})
{
    const auto start = Clock::now();
    testing::InvokeSetup setup;
    setup.home = home.path();
    // The caller's hook gets the time since start, taken before the run began; the runner is
    // killed once that passes ssh_connect_limit plus fifteen seconds, well above the test's own
    // limit-plus-five bound.
    setup.while_running = [&](pid_t runner, const std::string&) {
        const auto elapsed = Clock::now() - start;
        if (while_running)
            while_running(runner, elapsed);
        if (elapsed > ssh_connect_limit + std::chrono::seconds(15))
            ::kill(runner, SIGKILL);
    };
    return testing::invoke(setup, arguments);
}

TEST(SshSilentServer, ConnectionTestFailsAtTheBoundWithTheHandshakeMessage)
{
    testing::TemporaryHome home;
    std::vector<std::thread> runs;
    // Each kind runs on its own thread with its own server, so the two waits overlap and the test
    // takes about one limit, not two.
    for (const Kind& kind : kinds) {
        runs.emplace_back([&home, kind] {
            SilentServer server(kind.banner);
            const auto start = Clock::now();
            const testing::Invocation run = invoke_guarded(
                home, {"test_connection", fmt::format(R"({{"sshConfig":{}}})", ssh_config(server.port()))});
            const auto elapsed = Clock::now() - start;
            // One message for both kinds shows that a banner alone does not move the failure to a
            // later step.
            EXPECT_EQ(run.out, "{\"err\":\"SSH 핸드셰이크 실패: [Session(-9)] no answer from the server within 30 s\"}\n")
                << kind.name;
            // elapsed must lie between the limit less one second and the limit plus five, so an
            // early failure fails the test as surely as a hang.
            EXPECT_GE(elapsed, ssh_connect_limit - std::chrono::seconds(1)) << kind.name;
            EXPECT_LT(elapsed, ssh_connect_limit + std::chrono::seconds(5)) << kind.name;
        });
    }
    for (std::thread& run : runs)
        run.join();
}

TEST(SshSilentServer, DeployCancelledWhileConnectingEndsAtOnce)
{
    testing::TemporaryHome home;
    const auto compose = home.path() / "docker-compose.yml";
    testing::write_text_file(compose, "services:\n  web:\n    image: web:1\n");
    // Here the kinds run one after another, since each run measures its own cancel delay.
    for (const Kind& kind : kinds) {
        SilentServer server(kind.banner);
        const std::string args = fmt::format(
            R"({{"config":{{"deploymentId":"dep-silent","composePath":"{}","selectedImages":[],"remotePath":"apps/x","compress":false,"sshConfig":{}}}}})",
            compose.string(), ssh_config(server.port()));
        std::optional<Clock::time_point> signalled;
        const auto start = Clock::now();
        const testing::Invocation run
            = invoke_guarded(home, {"deploy", args}, [&](pid_t runner, Clock::duration elapsed) {
                  // SIGUSR1 is sent once, the first time the hook sees two seconds elapsed;
                  // signalled stays empty if the run ends sooner.
                  if (!signalled && elapsed >= std::chrono::seconds(2)) {
                      ::kill(runner, SIGUSR1);
                      signalled = Clock::now();
                  }
              });
        const auto ended = Clock::now();
        // No signal means the run ended within two seconds, which counts as a failure here, and
        // the output is printed.
        ASSERT_TRUE(signalled) << kind.name << ": " << run.out << run.err;
        EXPECT_EQ(run.out, "{\"ok\":{\"success\":false,\"error\":\"배포가 취소되었습니다.\"}}\n") << kind.name;
        // The whole run must end within three seconds, and within 700 ms of the signal.
        EXPECT_LT(ended - start, std::chrono::seconds(3)) << kind.name;
        EXPECT_LT(ended - *signalled, std::chrono::milliseconds(700)) << kind.name;
    }
}

}
}
