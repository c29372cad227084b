#include "commands/runtime.h"

#include <exception>
#include <optional>
#include <string>

namespace kv::commands {

namespace {

// Runs work; the cause of what it threw, or nothing when it returned.
template <class Work>
std::optional<std::string> thrown_by(Work&& work)
{
    try {
        work();
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    } catch (...) {
        return std::string("unknown failure");
    }
}

// A task that throws ends there; what it owns is released (a call it held then answers), its
// Failure learns why, and the thread and the process go on, also when the Failure throws.
void run_guarded(Task task, Failure failed)
{
    std::optional<std::string> cause = thrown_by(task);
    task = nullptr;
    if (cause && failed)
        thrown_by([&] { failed(*cause); });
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

void Runtime::spawn(Task task, Failure failed)
{
    std::lock_guard guard(lock_);
    tasks_.push_back({std::move(task), std::move(failed)});
    tasks_ready_.notify_one();
}

void Runtime::spawn_blocking(Task work, Failure failed)
{
    std::lock_guard guard(lock_);
    blocking_work_.push_back({std::move(work), std::move(failed)});
    if (idle_blocking_threads_ >= blocking_work_.size() || blocking_threads_ >= blocking_limit_) {
        blocking_ready_.notify_one();
        return;
    }
    ++blocking_threads_;
    std::thread([this] { blocking_loop(); }).detach();
}

void Runtime::run_here(Task task, Failure failed)
{
    run_guarded(std::move(task), std::move(failed));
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
        Job job = std::move(tasks_.front());
        tasks_.pop_front();
        ++running_tasks_;
        guard.unlock();
        run_guarded(std::move(job.task), std::move(job.failed));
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
        Job job = std::move(blocking_work_.front());
        blocking_work_.pop_front();
        guard.unlock();
        run_guarded(std::move(job.task), std::move(job.failed));
        guard.lock();
        quiet_.notify_all();
    }
    --blocking_threads_;
    quiet_.notify_all();
}

}
