#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace kv::engine {

// The one process-wide deploy state shared by deploy, rollback and deploy_cancel. The engine
// assumes one run at a time, so there is one cancel flag and one build-process slot.
struct DeployState {
    std::atomic<bool> cancel_requested{false};

    std::mutex build_child_lock;
    std::optional<int32_t> build_child_pid; // guarded by build_child_lock
};

}
