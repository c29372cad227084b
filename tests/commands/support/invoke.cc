/*
 * Launches the built command runner as a child process for tests, with HOME replaced. invoke forks
 * and points the child's stdout and stderr at two close-on-exec pipes. It then runs an optional
 * callback with the child's pid and drains both pipes with poll until each reaches end of file.
 * Only after that does it reap the child for its exit status. start_invoke forks the same way but
 * sends output to /dev/null and returns the pid without waiting, so its caller must reap the
 * child. Both build argv and the environment through exec_runner.
 */
#include "support/invoke.h"

#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kv::testing {

namespace {

// Absolute path fixed at build time from KV_BINARY_DIR; it is also passed as argv[0] to the child.
const std::string runner = KV_BINARY_DIR "/src/commands/kestravine-invoke";

// Copies the current environment without any HOME= entry, then appends exactly one HOME for the
// given directory, so the child sees one HOME whatever the parent had.
std::vector<std::string> environment_with_home(const std::filesystem::path& home)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "HOME=", 5) != 0)
            variables.emplace_back(*variable);
    variables.push_back("HOME=" + home.string());
    return variables;
}

// Runs in the forked child only. argv and envp point into variables and arguments, which must stay
// alive until execve. If execve returns, _exit(127) ends the child without running the parent's
// atexit handlers.
[[noreturn]] void exec_runner(const std::filesystem::path& home, const std::vector<std::string>& arguments)
{
    auto variables = environment_with_home(home);
    std::vector<char*> argv{const_cast<char*>(runner.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    execve(runner.c_str(), argv.data(), envp.data());
    _exit(127);
}

}

Invocation invoke(const std::filesystem::path& home, std::vector<std::string> arguments,
    const std::function<void(pid_t)>& while_running)
{
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps these pipe ends out of the runner; the dup2 copies on 1 and 2 do not carry
    // the flag, so only those survive exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        return {};
    pid_t child = fork();
    if (child == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        exec_runner(home, arguments);
    }
    // The parent must drop its write ends, otherwise read never returns 0 and the drain loop below
    // never ends.
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Called before any output is read, so a runner that fills a pipe buffer blocks until the
    // callback returns.
    if (while_running)
        while_running(child);
    Invocation result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP without POLLIN still needs a read, which returns 0 and closes that stream; a
            // closed slot holds fd -1, which poll ignores.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    // Reaped only after both pipes closed; a child ended by a signal leaves exit_status at -1.
    waitpid(child, &status, 0);
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

pid_t start_invoke(const std::filesystem::path& home, std::vector<std::string> arguments)
{
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        exec_runner(home, arguments);
    }
    return child;
}

}
