/*
 * Checks commands::Runtime: a fixed set of workers; a blocking pool that grows on demand up to a
 * limit; run_blocking, which runs work in that pool and passes the result to a continuation;
 * destruction that waits for queued work, including work spawned by other work; and thrown
 * exceptions that are caught, with their cause passed to an optional failure callback.
 */
#include "commands/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kv::commands {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, OneWorkerPerProcessorByDefault)
{
    Runtime runtime;
    EXPECT_EQ(runtime.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(runtime.blocking_thread_count(), 0u);
}

TEST(Runtime, BlockingPoolGrowsOnDemandUpToItsLimit)
{
    Runtime runtime(1, 4);
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int most_at_once = 0;
    int finished = 0;
    bool release = false;
    for (int i = 0; i < 10; ++i)
        runtime.spawn_blocking([&] {
            std::unique_lock guard(lock);
            most_at_once = std::max(most_at_once, ++running);
            changed.notify_all();
            changed.wait(guard, [&] { return release; });
            --running;
            ++finished;
            changed.notify_all();
        });
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return running == 4; }));
    EXPECT_EQ(runtime.blocking_thread_count(), 4u);
    release = true;
    changed.notify_all();
    ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return finished == 10; }));
    EXPECT_EQ(most_at_once, 4);
    EXPECT_EQ(runtime.blocking_thread_count(), 4u);
}

TEST(Runtime, HandingWorkToTheBlockingPoolFreesTheWorker)
{
    Runtime runtime(1, 8);
    std::promise<bool> flag;
    auto flag_set = flag.get_future().share();
    std::promise<std::string> outcome;
    runtime.spawn([&] {
        // The blocking function waits for a flag set by a second spawned task. With one worker, it
        // reports done only if run_blocking gave the worker back.
        runtime.run_blocking(
            [flag_set] { return flag_set.wait_for(5s) == std::future_status::ready ? std::string("done") : std::string("starved"); },
            [&](std::string result) { outcome.set_value(result); });
    });
    runtime.spawn([&] { flag.set_value(true); });
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), "done");
}

TEST(Runtime, DestructionWaitsForWorkThatStartsMoreWork)
{
    std::atomic<int> steps{0};
    {
        Runtime runtime(2, 2);
        runtime.spawn([&] {
            runtime.run_blocking(
                [&] {
                    std::this_thread::sleep_for(50ms);
                    return ++steps;
                },
                [&](int) {
                    ++steps;
                    runtime.spawn_blocking([&] { ++steps; });
                });
        });
    }
    // The blocking work, its continuation and the blocking task that the continuation spawned all
    // ran before the destructor returned.
    EXPECT_EQ(steps.load(), 3);
}

TEST(Runtime, WhatATaskThrowsEndsInTheRuntimeAndItsFailureLearnsWhy)
{
    std::mutex lock;
    std::vector<std::string> seen;
    auto note = [&](std::string_view cause) {
        std::lock_guard guard(lock);
        seen.emplace_back(cause);
    };
    {
        Runtime runtime(1, 1);
        runtime.spawn([] { throw std::runtime_error("lost"); }, note);
        runtime.spawn_blocking([] { throw 7; }, note);
        // A failure callback that itself throws is contained too, and the runtime goes on to run
        // the next task.
        runtime.spawn([] { throw std::bad_alloc(); }, [](std::string_view) { throw std::runtime_error("again"); });
        runtime.spawn([&] { note("went on"); });
        Runtime::run_here([] { throw std::logic_error("here"); }, note);
    }
    std::ranges::sort(seen);
    // A cause is the what() text, or unknown failure for a non-exception; run_here reports through
    // the same callback.
    EXPECT_EQ(seen, (std::vector<std::string>{"here", "lost", "unknown failure", "went on"}));
}

}
}
