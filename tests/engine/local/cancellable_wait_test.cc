/*
 * Checks that wait_unless_cancelled, given a raised cancel flag, ends every process in the child's
 * group within two seconds. The cases cover a leader that has already exited and one that ignores
 * SIGTERM. With the flag clear, the same call must act as a plain wait that leaves the group's
 * other members running. Each case starts a shell that leads its own group and writes the id of
 * the process to watch into a file; the test reads that id before it waits.
 */
#include "engine/local/cancellable_wait.h"

#include <csignal>
#include <thread>

#include <gtest/gtest.h>

#include "support/live_processes.h"
#include "support/temporary_directory.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using namespace std::chrono_literals;
using kv::testing::TemporaryDirectory;

// A shell leading its own group that writes, into $1, the id of the process the test must
// see ended.
Result<ChildProcess> start_group(const std::string& script, const std::string& pid_file)
{
    ProcessSpec spec;
    spec.program = "/bin/sh";
    // "sh" becomes the script's $0, so the pid file arrives as $1.
    spec.arguments = {"-c", script, "sh", pid_file};
    spec.group = ProcessGroup::Own;
    return ChildProcess::spawn(spec);
}

pid_t wait_for_pid(const std::string& pid_file)
{
    for (int i = 0; i < 500; ++i) {
        std::string text = kv::testing::read_text_file(pid_file);
        // The shell's echo ends the id with a newline, so a file without one may still be half
        // written; the loop gives up after 500 tries of 10 ms and returns -1.
        if (text.ends_with('\n'))
            return std::stoi(text);
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

TEST(CancellableWait, ACancelEndsTheWholeGroup)
{
    struct Case {
        std::string name;
        std::string script;
    };
    std::vector<Case> cases = {
        {"a leader that does not end", "echo $$ > \"$1\"; exec sleep 30"},
        {"a leader that waits for its child", "sleep 30 & echo $! > \"$1\"; wait"},
        {"a child left behind by a leader that has ended", "sleep 30 & echo $! > \"$1\"; exit 0"},
        {"a leader that ignores the termination request", "trap '' TERM; sleep 30 & echo $! > \"$1\"; wait"},
    };
    for (const auto& test : cases) {
        TemporaryDirectory dir;
        std::string pid_file = (dir.path() / "pid").string();
        auto child = start_group(test.script, pid_file);
        ASSERT_TRUE(child) << child.error();
        pid_t watched = wait_for_pid(pid_file);
        ASSERT_GT(watched, 0) << test.name;
        // What deploy_cancel does: a termination request to the leader alone.
        ::kill(*child->id(), SIGTERM);
        // The flag is already raised when the wait begins, so the call must end the group itself
        // rather than wait for the 30 s sleeps.
        std::atomic<bool> cancel{true};
        auto started = std::chrono::steady_clock::now();
        auto status = wait_unless_cancelled(*child, cancel, 300ms);
        ASSERT_TRUE(status) << status.error();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << test.name;
        // The watched id is the group member that must end, which in three cases is a background
        // child rather than the leader.
        EXPECT_TRUE(kv::testing::process_ends_by(watched, started + 2s)) << test.name;
    }
}

TEST(CancellableWait, WithoutACancelItIsAPlainWait)
{
    TemporaryDirectory dir;
    std::string pid_file = (dir.path() / "pid").string();
    auto child = start_group("sleep 30 & echo $! > \"$1\"; sleep 0.3; exit 3", pid_file);
    ASSERT_TRUE(child);
    std::atomic<bool> cancel{false};
    // With the flag clear the script runs to its own exit after 0.3 s, and the status must carry
    // its code 3.
    auto status = wait_unless_cancelled(*child, cancel, 0ms);
    ASSERT_TRUE(status) << status.error();
    EXPECT_EQ(status->code, 3);
    // The background sleep must still be alive here; the kill below then stops it so it does not
    // outlast the test.
    pid_t left = wait_for_pid(pid_file);
    EXPECT_TRUE(kv::testing::process_alive(left)) << "only a cancel ends the group";
    ::kill(left, SIGKILL);
}

}
}
