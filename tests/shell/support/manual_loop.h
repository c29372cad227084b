#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "shell/main_loop.h"

namespace kv::shell::testing {

// Runs posted work when the test says so, as the main loop would, one turn at a time. Posting
// is accepted from any thread.
class ManualLoop : public MainLoop {
public:
    void post(std::function<void()> work) override
    {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
    }

    // Runs what was posted before the call; what that posts waits for the next turn.
    void run_pending()
    {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard guard(lock_);
            work.swap(queue_);
        }
        for (auto& item : work)
            item();
    }

    size_t pending()
    {
        std::lock_guard guard(lock_);
        return queue_.size();
    }

private:
    std::mutex lock_;
    std::vector<std::function<void()>> queue_;
};

}
