/*
 * Runs the built runner as a child with posix_spawn and collects what it writes. invoke builds the
 * argument and environment arrays and spawns the child with stdout and stderr on two pipes. It
 * then polls both pipes until each reaches end of file, calling the setup's while_running hook
 * about every watch_interval. Only then does it reap the child for its exit status. start_invoke
 * spawns the same way with output discarded and leaves reaping to the caller.
 */
#include "support/invocation.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The path combines the build directory macro with the runner's place in the build tree.
const std::string runner = KV_BINARY_DIR "/src/commands/kestravine-invoke";
constexpr auto watch_interval = std::chrono::milliseconds(50);

// The test process's environment with the setup's variables (HOME among them) replacing
// their namesakes. Built before the spawn, so that the child only executes.
std::vector<std::string> runner_environment(const InvokeSetup& setup)
{
    std::vector<std::pair<std::string, std::string>> overrides = setup.environment;
    // An empty home leaves the inherited HOME as it is.
    if (!setup.home.empty())
        overrides.emplace_back("HOME", setup.home.string());
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        bool replaced = false;
        for (const auto& [name, value] : overrides)
            replaced = replaced || (std::strncmp(*variable, name.c_str(), name.size()) == 0 && (*variable)[name.size()] == '=');
        if (!replaced)
            variables.emplace_back(*variable);
    }
    // Overrides are appended after the kept variables, in their given order.
    for (const auto& [name, value] : overrides)
        variables.push_back(name + "=" + value);
    return variables;
}

// The pointers point into texts, which must stay alive and unchanged until the spawn; the trailing
// null ends the array as exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (auto& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts the runner with stdin from /dev/null and stdout/stderr on the given descriptors.
pid_t spawn_runner(const InvokeSetup& setup, const std::vector<std::string>& arguments, int out, int err)
{
    std::vector<std::string> argv_texts{runner};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_texts = runner_environment(setup);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);

    // The actions run in the child in this order: stdin from /dev/null, then out and err onto
    // descriptors 1 and 2. The pipe ends carry O_CLOEXEC, so only the dup2 copies survive the
    // exec.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!setup.working_directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setup.working_directory.c_str());
    pid_t child = -1;
    // posix_spawn returns the error number instead of setting errno, so failed goes into the
    // exception.
    int failed = posix_spawn(&child, runner.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        throw std::system_error(failed, std::generic_category(), "posix_spawn " + runner);
    return child;
}

int wait_exit_status(pid_t child)
{
    int status = 0;
    // A wait cut short by a signal is retried.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gives -1, the same as Invocation's default.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}

Invocation invoke(const InvokeSetup& setup, const std::vector<std::string>& arguments)
{
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    // The parent's copies of the write ends are closed right after the spawn; otherwise the read
    // ends would never see end of file.
    pid_t child = spawn_runner(setup, arguments, out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    Invocation result;
    std::array<pollfd, 2> streams{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open_streams = 2;
    // Starting at now makes the hook run before the first poll.
    auto next_watch = Clock::now();
    while (open_streams > 0) {
        if (setup.while_running && Clock::now() >= next_watch) {
            setup.while_running(child, result.err);
            next_watch = Clock::now() + watch_interval;
        }
        // Without a hook, poll blocks until a pipe is ready. With one, poll waits at most until
        // the next hook time. If next_watch is 30 ms ahead the timeout is 30, and if it has
        // already passed the timeout is 0 rather than negative.
        int timeout = -1;
        if (setup.while_running)
            timeout = static_cast<int>(std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next_watch - Clock::now()).count()));
        // A failed poll, such as one interrupted by a signal, just starts the round again.
        if (::poll(streams.data(), streams.size(), timeout) < 0)
            continue;
        for (size_t i = 0; i < streams.size(); ++i) {
            // Closed streams carry fd -1 and are skipped. POLLHUP and POLLERR also lead to a read,
            // so end of file is noticed.
            if (streams[i].fd < 0 || !(streams[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            ssize_t got = ::read(streams[i].fd, buffer, sizeof buffer);
            // End of file, or a read error other than EINTR, closes that stream. An interrupted
            // read is retried on the next round.
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(streams[i].fd);
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    // Reaped only after both pipes closed, so the last hook call has returned before the process
    // id is released.
    result.exit_status = wait_exit_status(child);
    return result;
}

Invocation invoke(const std::filesystem::path& home, const std::vector<std::string>& arguments)
{
    InvokeSetup setup;
    setup.home = home;
    return invoke(setup, arguments);
}

pid_t start_invoke(const std::filesystem::path& home, const std::vector<std::string>& arguments)
{
    // One descriptor serves both stdout and stderr; the parent closes it once the child holds its
    // copies.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0)
        throw std::system_error(errno, std::generic_category(), "open /dev/null");
    InvokeSetup setup;
    setup.home = home;
    pid_t child = spawn_runner(setup, arguments, null, null);
    ::close(null);
    return child;
}

}
