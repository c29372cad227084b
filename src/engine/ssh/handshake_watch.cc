/*
 * Gates each handshake receive on the limit's cancel flag and deadline, and records the first
 * reason to stop. Once a stop is recorded, every later receive is refused. Received bytes are
 * scanned one by one until a line starting "SSH-" ends, and each is counted against
 * pre_banner_limit. Bytes after the banner, including the rest of the same chunk, are kept up to
 * offer_limit.
 */
#include "engine/ssh/handshake_watch.h"

#include <algorithm>
#include <chrono>

namespace kv::engine {

namespace {

// The largest packet a server's algorithm offer may come in.
constexpr std::size_t offer_limit = 35000;
constexpr std::string_view banner_start = "SSH-";

}

bool HandshakeWatch::may_receive()
{
    if (stop_ != Stop::None)
        return false;
    // The cancel flag is checked before the deadline, so when both hold, stop() reports Cancelled.
    if (limit_.cancel_requested != nullptr && limit_.cancel_requested->load())
        stop_ = Stop::Cancelled;
    else if (std::chrono::steady_clock::now() >= limit_.deadline)
        stop_ = Stop::TimedOut;
    return stop_ == Stop::None;
}

bool HandshakeWatch::received(std::string_view bytes)
{
    while (!bytes.empty() && !banner_seen_ && stop_ == Stop::None) {
        take_before_banner(bytes.front());
        bytes.remove_prefix(1);
    }
    if (stop_ != Stop::None)
        return false;
    const std::size_t room = offer_limit - std::min(offer_limit, after_banner_.size());
    after_banner_.append(bytes.substr(0, room));
    return true;
}

void HandshakeWatch::take_before_banner(char byte)
{
    if (++before_banner_ > pre_banner_limit) {
        stop_ = Stop::TooMuchBeforeBanner;
        return;
    }
    if (byte == '\n') {
        // At most four bytes of each line are kept, enough to test for the banner start. A line
        // such as "Welcome\n" is dropped at its newline, and the banner stays unseen.
        banner_seen_ = line_.starts_with(banner_start);
        line_.clear();
    } else if (line_.size() < banner_start.size()) {
        line_.push_back(byte);
    }
}

}
