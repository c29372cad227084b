/*
 * Polls the child every cancel_poll_interval and records the first moment the flag is seen;
 * polling stops when the child ends or when grace has passed since then.
 */
#include "engine/local/cancellable_wait.h"

#include <csignal>
#include <optional>

namespace kv::engine {

Result<ExitStatus> wait_unless_cancelled(ChildProcess& child, const std::atomic<bool>& cancel,
    std::chrono::milliseconds grace)
{
    using Clock = std::chrono::steady_clock;
    // Set once; later polls never move it.
    std::optional<Clock::time_point> cancelled_at;
    for (;;) {
        bool ended = TRY(child.ended_within(cancel_poll_interval));
        if (!cancelled_at && cancel.load())
            cancelled_at = Clock::now();
        if (ended || (cancelled_at && Clock::now() - *cancelled_at >= grace))
            break;
    }
    if (cancelled_at)
        (void)child.signal_group(SIGKILL);
    return child.wait();
}

}
