// A peer that keeps sending text lines and never its SSH banner: the library reads them one
// byte at a time, line after line, without returning, so the bounds have to hold inside its
// reads.
#include <atomic>
#include <chrono>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/ssh/connect.h"

namespace kv::engine {
namespace {

using Clock = std::chrono::steady_clock;

// Floods its first connection with text lines for at most ten seconds, then closes it, so
// that a client without the bounds fails the test by its time instead of hanging it. Sets the
// flag, when given, once the first lines are sent.
class ChattyPeer {
public:
    explicit ChattyPeer(std::atomic<bool>* after_first_lines = nullptr)
        : after_first_lines_(after_first_lines)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ChattyPeer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void serve()
    {
        pollfd watched{listener_, POLLIN, 0};
        while (!stop_ && ::poll(&watched, 1, 50) <= 0) {
        }
        if (stop_)
            return;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::string lines;
        while (lines.size() < 4096)
            lines += "hello\r\n";
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!stop_ && Clock::now() < end && ::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
            if (after_first_lines_ != nullptr)
                after_first_lines_->store(true);
        }
        ::close(fd);
    }

    std::atomic<bool>* after_first_lines_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

records::SshRuntime settings_for(std::uint16_t port)
{
    records::SshRuntime settings;
    settings.host = "127.0.0.1";
    settings.port = port;
    settings.username = "nobody";
    settings.auth_method = "password";
    settings.password = "x";
    return settings;
}

TEST(SshChattyPeer, TooMuchBeforeTheBannerEndsTheHandshakeAtOnce)
{
    ChattyPeer peer;
    const auto start = Clock::now();
    auto session = connect_ssh(settings_for(peer.port()));
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "SSH 핸드셰이크 실패: [Session(-2)] more than 65536 bytes from the server before its SSH banner");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST(SshChattyPeer, ACancelEndsTheHandshakeWhileDataArrives)
{
    std::atomic<bool> cancel{false};
    ChattyPeer peer(&cancel);
    const auto start = Clock::now();
    auto session = connect_ssh(settings_for(peer.port()), RunCancel{cancel, "취소됨"});
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), "취소됨");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

}
}
