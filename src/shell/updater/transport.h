#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace kv::shell::updater {

// Receives one download as it streams. A failed Status from either call ends the transfer
// with that text.
class DownloadSink {
public:
    virtual ~DownloadSink() = default;
    // Once, before the first chunk: the length the server announced, if any.
    virtual Status started(std::optional<uint64_t> content_length) = 0;
    virtual Status chunk(std::span<const char> bytes) = 0;
};

struct Answer {
    long status = 0;
    std::string body;
};

// HTTPS for the updater, abstract so that the update logic can be tried without a network.
// Implementations verify the server's certificate, follow a few redirects, stay on https and
// give up on a stalled connection. Thread-safe; calls block.
class Transport {
public:
    virtual ~Transport() = default;
    // The answer to a check, whatever its status; fails when it cannot be had or is too large.
    virtual Result<Answer> get(const std::string& url) = 0;
    // Streams a successful (2xx) answer into the sink; any other status, a connection that
    // ends before the announced length, or a sink failure is an error.
    virtual Status download(const std::string& url, DownloadSink& sink) = 0;
};

}
