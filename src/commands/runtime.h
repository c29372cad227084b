#pragma once

// The asynchronous task runtime: a worker pool of one thread per processor for command tasks,
// and a pool of blocking threads, started on demand up to a limit (512 by default), for work
// that waits on the network or on processes. A worker never waits for blocking work: it hands
// the work over with run_blocking and the continuation runs later on a worker.
// All members are thread-safe. Destroying a runtime waits until every task and every piece of
// blocking work, including what they start in turn, has finished.
// Exceptions end here: a task or piece of work that throws ends there, its captures released,
// and the Failure given with it learns the cause; the thread goes on with the next one. The code
// the runtime runs returns its errors as values.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace kv::commands {

using Task = std::move_only_function<void()>;
// What learns why a task threw instead of returning: the exception's what(), or "unknown
// failure". Called on the thread that ran the task, after the task's captures are released.
using Failure = std::move_only_function<void(std::string_view cause)>;

class Runtime {
public:
    static constexpr size_t default_blocking_limit = 512;

    explicit Runtime(size_t workers = std::max(1u, std::thread::hardware_concurrency()),
        size_t blocking_limit = default_blocking_limit);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // The process-wide runtime, created on first use and never destroyed, so tasks still
    // running when the process ends are simply not awaited.
    static Runtime& shared();

    // Runs the task on a worker; nothing waits for it.
    void spawn(Task task, Failure failed = nullptr);
    // Runs the work on a blocking thread, starting one when none is idle and the limit allows.
    void spawn_blocking(Task work, Failure failed = nullptr);
    // Runs the task on the calling thread before returning, as a worker would run it.
    static void run_here(Task task, Failure failed = nullptr);

    // Runs work() on a blocking thread, then then(result) on a worker; failed learns why work
    // threw, when it did.
    template <class Work, class Then>
    void run_blocking(Work work, Then then, Failure failed = nullptr)
    {
        spawn_blocking(
            [this, work = std::move(work), then = std::move(then)]() mutable {
                auto result = work();
                spawn([then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
            },
            std::move(failed));
    }

    size_t worker_count() const { return workers_.size(); }
    size_t blocking_thread_count() const;

private:
    void work_loop();
    void blocking_loop();

    struct Job {
        Task task;
        Failure failed;
    };

    mutable std::mutex lock_;
    std::condition_variable tasks_ready_;
    std::condition_variable blocking_ready_;
    std::condition_variable quiet_; // a task or blocking work finished, or a blocking thread left
    std::deque<Job> tasks_;
    std::deque<Job> blocking_work_;
    std::vector<std::thread> workers_;
    size_t blocking_limit_;
    size_t blocking_threads_ = 0;
    size_t idle_blocking_threads_ = 0;
    size_t running_tasks_ = 0;
    bool stopping_ = false;
};

}
