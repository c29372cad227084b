#include "commands/runtime.h"

namespace kv::commands {

namespace {

// A task that throws ends there; what it owns is released (a call it held then answers), and
// the thread and the process go on.
void run_guarded(Task& task)
{
    try {
        task();
    } catch (...) {
    }
}

}

Runtime::Runtime(size_t workers, size_t blocking_limit)
    : blocking_limit_(blocking_limit)
{
    for (size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { work_loop(); });
}

Runtime::~Runtime()
{
    {
        std::unique_lock guard(lock_);
        quiet_.wait(guard, [this] {
            return tasks_.empty() && blocking_work_.empty() && running_tasks_ == 0
                && idle_blocking_threads_ == blocking_threads_;
        });
        stopping_ = true;
        tasks_ready_.notify_all();
        blocking_ready_.notify_all();
        quiet_.wait(guard, [this] { return blocking_threads_ == 0; });
    }
    for (auto& worker : workers_)
        worker.join();
}

Runtime& Runtime::shared()
{
    static Runtime* runtime = new Runtime();
    return *runtime;
}

void Runtime::spawn(Task task)
{
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
    tasks_ready_.notify_one();
}

void Runtime::spawn_blocking(Task work)
{
    std::lock_guard guard(lock_);
    blocking_work_.push_back(std::move(work));
    if (idle_blocking_threads_ >= blocking_work_.size() || blocking_threads_ >= blocking_limit_) {
        blocking_ready_.notify_one();
        return;
    }
    ++blocking_threads_;
    std::thread([this] { blocking_loop(); }).detach();
}

size_t Runtime::blocking_thread_count() const
{
    std::lock_guard guard(lock_);
    return blocking_threads_;
}

void Runtime::work_loop()
{
    std::unique_lock guard(lock_);
    for (;;) {
        tasks_ready_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty())
            return;
        Task task = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_tasks_;
        guard.unlock();
        run_guarded(task);
        task = nullptr;
        guard.lock();
        --running_tasks_;
        quiet_.notify_all();
    }
}

// Blocking threads stay for the life of the runtime once started; the limit bounds them.
void Runtime::blocking_loop()
{
    std::unique_lock guard(lock_);
    for (;;) {
        ++idle_blocking_threads_;
        // A thread that has just started may be the last one the destructor waits to see idle.
        quiet_.notify_all();
        blocking_ready_.wait(guard, [this] { return stopping_ || !blocking_work_.empty(); });
        --idle_blocking_threads_;
        if (blocking_work_.empty())
            break;
        Task work = std::move(blocking_work_.front());
        blocking_work_.pop_front();
        guard.unlock();
        run_guarded(work);
        work = nullptr;
        guard.lock();
        quiet_.notify_all();
    }
    --blocking_threads_;
    quiet_.notify_all();
}

}
