/*
 * Sets the cancel flag, then signals the recorded build.
 */
#include "engine/run/cancel.h"

#include <csignal>

namespace kv::engine {

void deploy_cancel(DeployState& state)
{
    state.cancel_requested.exchange(true);
    std::optional<int32_t> pid;
    {
        std::lock_guard guard(state.build_child_lock);
        pid = state.build_child_pid;
    }
    // kill(2) with a zero or negative id reaches process groups, so those ids are skipped.
    if (pid && *pid > 0)
        ::kill(*pid, SIGTERM);
}

}
