#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/ssh/session.h"
#include "support/temporary_directory.h"

namespace kv::testing {

// Opens a session to the test bed's sshd by key; the host key is recorded in the current
// HOME's known hosts (use a TemporaryHome). Needs KV_SSH_HOST, KV_SSH_PORT, KV_SSH_USER and
// KV_SSH_KEY.
Result<engine::SshSession> connect_to_bed();

// A scripted `docker` first on the bed's remote PATH (KV_SSH_FAKE_BIN) for the lifetime of
// the object. The script gets $STATE, a directory the remote account may write to, and every
// call is logged to $STATE/calls as "<working directory>|<COMPOSE_PROJECT_NAME>|<arguments>"
// before the body runs. Removes the script and the directory when it goes away. Bed tests run
// one at a time, so one fake docker at a time.
class FakeDocker {
public:
    explicit FakeDocker(std::string_view body);
    ~FakeDocker();
    FakeDocker(const FakeDocker&) = delete;
    FakeDocker& operator=(const FakeDocker&) = delete;

    const std::filesystem::path& state() const { return state_.path(); }
    std::vector<std::string> calls() const;

private:
    std::filesystem::path script_;
    TemporaryDirectory state_;
};

}
