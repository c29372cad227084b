#pragma once

#include <atomic>
#include <chrono>

#include "base/result.h"
#include "engine/local/process.h"

namespace kv::engine {

// How often a wait for a child looks at the cancel flag.
inline constexpr std::chrono::milliseconds cancel_poll_interval{50};

// Waits for the child to end, as ChildProcess::wait does, looking at the cancel flag
// meanwhile. Once the flag is set the child has `grace` to end on its own (whoever set the
// flag has asked it to), then its process group gets SIGKILL. A child that ends after a
// cancel has its group killed all the same, so that nothing it started runs on.
Result<ExitStatus> wait_unless_cancelled(ChildProcess& child, const std::atomic<bool>& cancel,
    std::chrono::milliseconds grace);

}
