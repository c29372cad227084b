#pragma once

#include <string_view>

#include "base/result.h"
#include "engine/run/event_sink.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// The file in the remote directory whose lock a run holds.
inline constexpr std::string_view remote_lock_file = ".kestravine.lock";

// A run's hold on its remote directory: a remote command keeps an flock on the directory's
// lock file while its channel stays open. Released when destroyed (the channel closes, the
// command ends) or when the connection goes; must not outlive its session.
class RemoteLock {
public:
    explicit RemoteLock(SshChannel channel)
        : channel_(std::move(channel))
    {
    }

private:
    SshChannel channel_;
};

// Takes the lock of the remote directory (which must exist), so that runs of this or another
// machine change the directory one at a time. When another run holds it, logs
// "⏳ Another run is using {dir}; waiting for it to finish...\n" once and waits as long as that
// run does; while it waits, the cancel flag ends the wait within about 100 ms with the
// cancel's text (a lock that is free is taken whatever the flag says).
// Other errors: "원격 잠금 실패: {}" with what the server said or the library error.
Result<RemoteLock> lock_remote_directory(EventSink& events, SshSession& session, std::string_view remote_dir,
    const RunCancel& cancel);

}
