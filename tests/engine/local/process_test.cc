/*
 * Checks ChildProcess::spawn with a ProcessSpec: arguments reach the program as given without a
 * shell, and the environment can be overridden. The working directory, stdin and stdout pipes and
 * the child's own PATH are also covered; relative PATH entries are never searched. Start failures
 * carry the system's error text. Exit codes and signals are reported, and a reaped child has no
 * id. Killing or dropping a child ends and reaps it, and the child starts with SIGPIPE at its
 * default action.
 */
#include "engine/local/process.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/fake_program.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"

namespace kv::engine {
namespace {

namespace fs = std::filesystem;

using kv::testing::TemporaryDirectory;
using kv::testing::write_script;

std::string run_and_read(const ProcessSpec& spec)
{
    auto child = ChildProcess::spawn(spec);
    EXPECT_TRUE(child) << child.error();
    // Stdout is read to its end before the wait, so the child never blocks on a full pipe; callers
    // must set stdout to Pipe.
    auto output = child->take_stdout()->read_to_end();
    EXPECT_TRUE(child->wait()->success());
    return output.value_or("");
}

TEST(Process, ArgumentsArriveAsGivenWithoutAShell)
{
    ProcessSpec spec;
    spec.program = "printf";
    // printf repeats "%s|" once per argument, so the empty argument shows as "||" and the output
    // ends with "|".
    spec.arguments = {"%s|", "two words", "$HOME", "it's \"quoted\"", "", "a;b && c"};
    spec.stdout_mode = Stdio::Pipe;
    EXPECT_EQ(run_and_read(spec), "two words|$HOME|it's \"quoted\"||a;b && c|");
}

TEST(Process, EnvironmentOverridesWorkingDirectoryAndStdin)
{
    TemporaryDirectory dir;
    // Set in the test's own environment so the child inherits the first and the override must
    // replace the second.
    setenv("KV_PROCESS_INHERITED", "kept", 1);
    setenv("KV_PROCESS_REPLACED", "old", 1);
    ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.arguments = {"-c", "pwd; echo $KV_PROCESS_INHERITED $KV_PROCESS_REPLACED $KV_PROCESS_ADDED; cat"};
    spec.environment_overrides = {{"KV_PROCESS_REPLACED", "new"}, {"KV_PROCESS_ADDED", "added"}};
    spec.working_directory = dir.path().string();
    spec.stdin_mode = Stdio::Pipe;
    spec.stdout_mode = Stdio::Pipe;
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child) << child.error();
    {
        // The stdin handle ends with this scope before stdout is read, and cat finishes only once
        // its input is closed.
        auto input = child->take_stdin();
        ASSERT_EQ(::write(input->get(), "from stdin", 10), 10);
    }
    auto output = child->take_stdout()->read_to_end();
    // pwd reports the resolved directory, so the temporary path is compared in canonical form.
    EXPECT_EQ(*output, fs::canonical(dir.path()).string() + "\nkept new added\nfrom stdin");
    EXPECT_TRUE(child->wait()->success());
}

TEST(Process, ProgramIsLookedUpOnTheChildsSearchPath)
{
    TemporaryDirectory dir;
    write_script(dir.path() / "kv-only-here", "echo found $#\n");
    ProcessSpec spec;
    spec.program = "kv-only-here";
    spec.arguments = {"x"};
    spec.stdout_mode = Stdio::Pipe;
    // The program is found through the child's PATH, skipping the missing first entry; $# shows it
    // got one argument.
    spec.environment_overrides = {{"PATH", "/nonexistent:" + dir.path().string()}};
    EXPECT_EQ(run_and_read(spec), "found 1\n");

    // Without the script's folder on the child's PATH, spawn itself fails with the ENOENT text.
    spec.environment_overrides = {{"PATH", "/usr/bin:/bin"}};
    auto missing = ChildProcess::spawn(spec);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

TEST(Process, RelativeSearchPathEntriesNameNoFolder)
{
    // Our own folder and the child's each hold a program of the name under every relative
    // entry; only the one in the absolute directory may run.
    TemporaryDirectory own, project, bin;
    // Both the test's folder and the child's working folder hold kv-probe at their top and under
    // bin, so any search of a relative entry would run the wrong one.
    for (const auto& [dir, name] : {std::pair{own.path(), "own"}, std::pair{project.path(), "project"}}) {
        fs::create_directories(dir / "bin");
        write_script(dir / "bin" / "kv-probe", std::string("echo ") + name + "\n");
        write_script(dir / "kv-probe", std::string("echo ") + name + "\n");
    }
    write_script(bin.path() / "kv-probe", "echo absolute\n");
    fs::path saved = fs::current_path();
    // The test's own folder becomes the current one, so "." and "bin" would resolve into it here.
    fs::current_path(own.path());

    // Relative forms: a bare name, empty entries at start, middle and end, "." and "./bin".
    for (std::string path : {"bin:" + bin.path().string(), ":" + bin.path().string(), ".:" + bin.path().string(),
             "./bin::.:" + bin.path().string() + ":"}) {
        ProcessSpec spec;
        spec.program = "kv-probe";
        spec.stdout_mode = Stdio::Pipe;
        spec.working_directory = project.path().string();
        spec.environment_overrides = {{"PATH", path}};
        EXPECT_EQ(run_and_read(spec), "absolute\n") << path;
        EXPECT_EQ(find_program("kv-probe", path), (bin.path() / "kv-probe").string()) << path;
    }
    // With only relative entries there is nothing to find.
    EXPECT_EQ(find_program("kv-probe", "bin:.:"), std::nullopt);
    fs::current_path(saved);
}

TEST(Process, StartFailuresCarryTheSystemText)
{
    ProcessSpec spec;
    spec.program = "/bin/true";
    // A missing working directory makes spawn fail with ENOENT rather than a child that exits.
    spec.working_directory = "/nonexistent/kv-dir";
    auto in_missing_dir = ChildProcess::spawn(spec);
    ASSERT_FALSE(in_missing_dir);
    EXPECT_EQ(in_missing_dir.error(), "No such file or directory (os error 2)");

    TemporaryDirectory dir;
    // A file without the execute bit gives EACCES.
    std::ofstream(dir.path() / "plain") << "not a program";
    spec.program = (dir.path() / "plain").string();
    spec.working_directory.reset();
    auto not_executable = ChildProcess::spawn(spec);
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied (os error 13)");
}

TEST(Process, ExitCodesAndSignals)
{
    struct Case {
        std::string script;
        std::optional<int> code;
        std::optional<int> signal;
        int code_or_minus_one;
    };
    std::vector<Case> cases = {
        {"exit 0", 0, {}, 0},
        {"exit 3", 3, {}, 3},
        {"kill -TERM $$", {}, SIGTERM, -1},
        {"kill -KILL $$", {}, SIGKILL, -1},
    };
    for (const auto& test : cases) {
        ProcessSpec spec;
        spec.program = "/bin/sh";
        spec.arguments = {"-c", test.script};
        auto child = ChildProcess::spawn(spec);
        ASSERT_TRUE(child);
        auto status = child->wait();
        ASSERT_TRUE(status) << status.error();
        EXPECT_EQ(status->code, test.code) << test.script;
        EXPECT_EQ(status->signal, test.signal) << test.script;
        // A death by signal has no code, so code_or_minus_one gives -1.
        EXPECT_EQ(status->code_or_minus_one(), test.code_or_minus_one) << test.script;
        EXPECT_EQ(status->success(), test.code == 0) << test.script;
        // After the wait the child has been reaped and no longer reports an id.
        EXPECT_FALSE(child->id()) << "a reaped process has no id";
        EXPECT_TRUE(child->kill()) << "killing a reaped process is a no-op";
    }
}

TEST(Process, DroppingARunningProcessKillsAndReapsIt)
{
    pid_t pid;
    {
        ProcessSpec spec;
        spec.program = "sleep";
        spec.arguments = {"100"};
        auto child = ChildProcess::spawn(spec);
        ASSERT_TRUE(child);
        // The id is kept so the process can be probed after the object is destroyed.
        pid = *child->id();
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    // A zombie still answers kill with 0, so ESRCH shows the process was reaped as well as killed.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(Process, KillFromAnotherThreadEndsAWait)
{
    ProcessSpec spec;
    spec.program = "sleep";
    spec.arguments = {"100"};
    spec.stdout_mode = Stdio::Pipe;
    auto child = ChildProcess::spawn(spec);
    ASSERT_TRUE(child);
    // The main thread is already blocked in wait when this thread kills the child 50 ms later.
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(child->kill());
    });
    auto status = child->wait();
    killer.join();
    ASSERT_TRUE(status);
    // The wait ends with SIGKILL, the signal kill sends.
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(Process, ChildStartsWithDefaultSignalHandling)
{
    // A parent that ignores SIGPIPE (as servers often do) must not pass that on.
    auto previous = std::signal(SIGPIPE, SIG_IGN);
    ProcessSpec spec;
    spec.program = "/bin/sh";
    // grep reads its own status line, and it inherits whatever sh was given.
    spec.arguments = {"-c", "grep SigIgn /proc/self/status"};
    spec.stdout_mode = Stdio::Pipe;
    std::string output = run_and_read(spec);
    std::signal(SIGPIPE, previous);
    ASSERT_TRUE(output.starts_with("SigIgn:\t")) << output;
    // Eight characters skip "SigIgn:\t"; the rest is a hex mask of ignored signals.
    unsigned long long ignored = std::stoull(output.substr(8), nullptr, 16);
    // Signal n is bit n - 1 of the mask, and it must be clear.
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << output;
}

}
}
