#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ssh/socket.h"

namespace kv::engine {

// A peer may send text lines before its SSH banner; more than this is not a server.
inline constexpr std::size_t pre_banner_limit = 64 * 1024;

// Watches every receive of the talk up to authentication, which the library may repeat
// without returning while data keeps arriving: each one is refused once the limit's deadline
// has passed or its cancel flag is set, and the bytes before the server's banner are
// counted. Keeps the server's first packet after the banner (its algorithm offer) for the
// message of a failed key exchange.
class HandshakeWatch {
public:
    enum class Stop {
        None,
        TimedOut,
        Cancelled,
        TooMuchBeforeBanner
    };

    explicit HandshakeWatch(const ConnectLimit& limit)
        : limit_(limit)
    {
    }

    // Before a receive: false when it must not happen (stop() tells why).
    bool may_receive();

    // After a receive of these bytes: false when they pass the pre-banner limit.
    bool received(std::string_view bytes);

    Stop stop() const { return stop_; }
    bool banner_seen() const { return banner_seen_; }
    std::size_t bytes_before_banner() const { return before_banner_; }

    // The bytes the server sent after its banner, at most the first packet's worth.
    std::string_view after_banner() const { return after_banner_; }

private:
    void take_before_banner(char byte);

    ConnectLimit limit_;
    Stop stop_ = Stop::None;
    bool banner_seen_ = false;
    std::size_t before_banner_ = 0;
    std::string line_;
    std::string after_banner_;
};

}
