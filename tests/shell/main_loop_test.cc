/*
 * Checks the main loop from make_toolkit_main_loop, which runs on the GLib default context. Work
 * posted from several threads runs with each thread's order kept, work posted from inside a
 * running task waits for a later iteration, and a post from another thread wakes a blocking
 * iteration. turn_until iterates the default context without blocking until its condition holds or
 * five seconds pass.
 */
#include <gtest/gtest.h>

#include <glib.h>
#include <thread>

#include "shell/main_loop.h"

namespace kv::shell {
namespace {

// Turns the default context until done() holds or a few seconds pass.
template <class Done>
bool turn_until(Done done)
{
    gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < end)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(ToolkitMainLoop, RunsWorkFromEveryThreadInTheOrderEachPostedIt)
{
    auto loop = make_toolkit_main_loop();
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> posters;
    // Four threads post 250 tasks each, and only each thread's own order is checked, since the
    // threads interleave freely.
    for (size_t thread = 0; thread < seen.size(); ++thread) {
        posters.emplace_back([&, thread] {
            for (int n = 0; n < 250; ++n)
                loop->post([&, thread, n] { seen[thread].push_back(n); });
        });
    }
    for (auto& poster : posters)
        poster.join();
    ASSERT_TRUE(turn_until([&] { return seen[0].size() + seen[1].size() + seen[2].size() + seen[3].size() == 1000; }));
    for (auto& numbers : seen) {
        ASSERT_EQ(numbers.size(), 250u);
        for (int n = 0; n < 250; ++n)
            EXPECT_EQ(numbers[n], n);
    }
}

TEST(ToolkitMainLoop, WorkPostedOnTheMainThreadWaitsForALaterTurn)
{
    auto loop = make_toolkit_main_loop();
    std::vector<std::string> order;
    loop->post([&] {
        order.push_back("first");
        // Posted from inside a task, so it runs after the rest of this task rather than in its
        // middle.
        loop->post([&] { order.push_back("posted by the first"); });
        order.push_back("first again");
    });
    EXPECT_TRUE(order.empty()) << "ran inside post";
    ASSERT_TRUE(turn_until([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"first", "first again", "posted by the first"}));
}

TEST(ToolkitMainLoop, AWakeUpFromAnotherThreadEndsTheWait)
{
    auto loop = make_toolkit_main_loop();
    bool ran = false;
    std::thread poster([&] {
        g_usleep(100'000);
        loop->post([&] { ran = true; });
    });
    // Without the wake-up the blocking turn below would last until this timer.
    guint timer = g_timeout_add_seconds(
        3, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr);
    gint64 start = g_get_monotonic_time();
    // Blocks until a source fires; the poster's wake-up after 100 ms should end it well before the
    // 3 s timer.
    g_main_context_iteration(nullptr, TRUE);
    gint64 waited = g_get_monotonic_time() - start;
    poster.join();
    turn_until([&] { return ran; });
    EXPECT_TRUE(ran);
    EXPECT_LT(waited, 2 * G_USEC_PER_SEC);
    // The timer is removed only if it has not fired, because a fired timer removes itself by
    // returning G_SOURCE_REMOVE.
    if (waited < 3 * G_USEC_PER_SEC)
        g_source_remove(timer);
}

}
}
