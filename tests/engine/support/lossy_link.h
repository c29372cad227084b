#pragma once

#include <cstdint>
#include <string>

#include "base/result.h"
#include "records/types.h"

namespace kv::testing {

// The bed's second sshd behind a link of its own (tests/bed/lossy_link.sh), which a test may
// cut off or whose server it may kill; taken down again when the object goes away.
class LossyLink {
public:
    LossyLink();
    LossyLink(const LossyLink&) = delete;
    LossyLink& operator=(const LossyLink&) = delete;
    ~LossyLink();

    Status start();
    // Every packet to and from the server is dropped from now on: the server just goes silent.
    Status blackhole() const;
    // The server and all its sessions end with SIGKILL.
    Status kill_server() const;

    // The bed's settings with the test account's key, pointed at this server.
    records::SshRuntime settings() const;

private:
    Result<std::string> run(const std::string& action) const;

    std::string script_;
    bool started_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
};

}
