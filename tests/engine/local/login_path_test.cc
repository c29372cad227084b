/*
 * Checks how a PATH is found for programs started locally. login_shell_path runs each given shell
 * with -ilc 'echo $PATH' in turn and takes the first answer that exits with success and is not
 * blank, trimmed. Failing that it uses its own PATH when that is valid UTF-8, and otherwise gives
 * nothing. cached_login_path must run a shell once however many threads ask at the same time.
 * decode_utf8_lossy replaces each bad byte or broken sequence as the cases show.
 */
#include "engine/local/login_path.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fake_program.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"

namespace kv::engine {
namespace {

namespace fs = std::filesystem;

using kv::testing::TemporaryDirectory;
using kv::testing::write_script;

TEST(LoginPath, FirstShellWithAnAnswerWins)
{
    TemporaryDirectory dir;
    std::string missing = (dir.path() / "no-such-shell").string();
    // This shell prints a path but exits with 1, so its answer is not taken.
    std::string failing = write_script(dir.path() / "failing", "echo /from/failing; exit 1\n");
    // Only blanks and a tab: counts as no answer.
    std::string silent = write_script(dir.path() / "silent", "printf ' \\n\\t'\n");
    // Answers only when given exactly -ilc and the literal 'echo $PATH'; the spaces around its
    // answer are trimmed off, and the shell after it never runs.
    std::string args = write_script(dir.path() / "args", "[ \"$1\" = -ilc ] && [ \"$2\" = 'echo $PATH' ] && echo '  /a:/b  '\n");
    std::string second = write_script(dir.path() / "second", "echo /from/second\n");

    std::vector<std::string_view> shells = {missing, failing, silent, args, second};
    EXPECT_EQ(login_shell_path(shells), "/a:/b");
}

TEST(LoginPath, FallsBackToOwnPathThenToNothing)
{
    TemporaryDirectory dir;
    std::string failing = write_script(dir.path() / "failing", "exit 2\n");
    std::vector<std::string_view> shells = {failing, "/nonexistent/zsh"};
    // The saved value is put back at the end so later tests see the usual PATH.
    std::string saved = std::getenv("PATH");

    setenv("PATH", "/own/bin:/usr/bin", 1);
    EXPECT_EQ(login_shell_path(shells), "/own/bin:/usr/bin");
    // A byte that is never valid UTF-8 makes the fallback empty, unlike a shell's answer, which is
    // repaired.
    setenv("PATH", "/own/\xff", 1);
    EXPECT_EQ(login_shell_path(shells), "");
    unsetenv("PATH");
    EXPECT_EQ(login_shell_path(shells), "");
    setenv("PATH", saved.c_str(), 1);
}

TEST(LoginPath, InvalidBytesOfTheAnswerAreReplaced)
{
    TemporaryDirectory dir;
    // The shell prints one invalid byte between x and y, which comes back replaced, not dropped.
    std::string shell = write_script(dir.path() / "bytes", "printf '/x\\377y\\n'\n");
    std::vector<std::string_view> shells = {shell};
    EXPECT_EQ(login_shell_path(shells), "/x\xEF\xBF\xBDy");
}

TEST(LoginPath, ReadsTheUsersBashProfile)
{
    TemporaryDirectory home;
    std::ofstream(home.path() / ".bash_profile") << "export PATH=/kv/profile/bin:$PATH\n";
    std::string saved_home = std::getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);
    // A bash login shell reads .bash_profile from HOME, so the profile's entry must lead the
    // answer.
    std::vector<std::string_view> shells = {"/bin/bash"};
    std::string path = login_shell_path(shells);
    setenv("HOME", saved_home.c_str(), 1);
    EXPECT_TRUE(path.starts_with("/kv/profile/bin:")) << path;
}

TEST(LoginPath, CachedPathIsComputedOnceForConcurrentCallers)
{
    TemporaryDirectory home;
    fs::path runs = home.path() / "runs";
    // Each shell run appends one line to runs and sleeps 0.2 s, so all eight callers overlap while
    // the first is still running.
    std::ofstream(home.path() / ".bash_profile")
        << "echo run >> '" << runs.string() << "'\nsleep 0.2\nexport PATH=/kv/cached:$PATH\n";
    // The same profile for zsh keeps the count right whichever of the two shells answers.
    std::ofstream(home.path() / ".zprofile")
        << "echo run >> '" << runs.string() << "'\nsleep 0.2\nexport PATH=/kv/cached:$PATH\n";
    std::string saved_home = std::getenv("HOME");
    setenv("HOME", home.path().c_str(), 1);

    std::vector<std::string> seen(8);
    std::vector<std::thread> callers;
    for (auto& slot : seen)
        callers.emplace_back([&slot] { slot = cached_login_path(); });
    for (auto& caller : callers)
        caller.join();
    // A call after the threads must give the same value as every thread got.
    std::string again = cached_login_path();
    setenv("HOME", saved_home.c_str(), 1);

    for (const auto& path : seen)
        EXPECT_EQ(path, again);
    EXPECT_TRUE(again.starts_with("/kv/cached:")) << again;
    std::ifstream log(runs);
    std::string line;
    int count = 0;
    while (std::getline(log, line))
        ++count;
    // One line means one shell run across all nine calls.
    EXPECT_EQ(count, 1);
}

TEST(LoginPath, LossyDecoding)
{
    struct Case {
        std::string bytes;
        std::string text;
    };
    std::vector<Case> cases = {
        {"plain", "plain"},
        {"\xED\x95\x9C\xEA\xB8\x80", "\xED\x95\x9C\xEA\xB8\x80"},
        {"a\x80z", "a\xEF\xBF\xBDz"},
        // A truncated sequence is one replacement; the byte that broke it starts anew.
        {"\xE2\x82z", "\xEF\xBF\xBDz"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
    };
    // The raw bytes are printed with a failure to show which case broke.
    for (const auto& test : cases)
        EXPECT_EQ(decode_utf8_lossy(test.bytes), test.text) << test.bytes;
}

}
}
