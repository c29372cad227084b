/*
 * Starts child processes with posix_spawn after looking up the program on the search path the
 * child itself will get, connecting each standard stream to the parent's, to /dev/null or to a
 * pipe, and resetting signals. ChildProcess then tracks one child: waiting, polling and signalling
 * each check status_ under lock_, and the child is reaped only under that lock, so a signal never
 * reaches a process id that has been reaped and may be reused. A ChildProcess dropped before its
 * child has been waited on kills and reaps it.
 */
#include "engine/local/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/file.h"

extern char** environ;

namespace kv::engine {

namespace {

bool is_executable_file(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to an executable regular file is accepted; access
    // checks execute permission.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The child's environment: ours, with each override replacing or adding its variable.
std::vector<std::string> child_environment(const ProcessSpec& spec)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool overridden = false;
        // Each of our variables is dropped when any override names it; the overrides are then
        // added after the inherited entries, in their own order.
        for (const auto& [key, value] : spec.environment_overrides)
            overridden = overridden || key == name;
        if (!overridden)
            entries.emplace_back(text);
    }
    for (const auto& [key, value] : spec.environment_overrides)
        entries.push_back(key + "=" + value);
    return entries;
}

std::string child_search_path(const ProcessSpec& spec)
{
    // A PATH override decides where the program is looked up, so the lookup matches the
    // environment the child gets.
    for (const auto& [key, value] : spec.environment_overrides) {
        if (key == "PATH")
            return value;
    }
    const char* own = std::getenv("PATH");
    // The search path execvp uses when PATH is not set at all.
    return own ? own : "/bin:/usr/bin";
}

ExitStatus decode_status(int status)
{
    ExitStatus result;
    // A status that is neither an exit nor a signal leaves the result default-constructed.
    if (WIFEXITED(status))
        result.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// Ties the lifetimes of posix_spawn's file actions and attributes to one scope, so every early
// return destroys them.
struct SpawnActions {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnActions()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnActions()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

// Arranges one of the child's standard streams; gives the parent's end of a pipe.
Result<std::optional<base::FileDescriptor>> arrange_stdio(SpawnActions& spawn, Stdio mode, int target,
    std::vector<base::FileDescriptor>& child_ends)
{
    if (mode == Stdio::Inherit)
        return std::optional<base::FileDescriptor>();
    if (mode == Stdio::Null) {
        // /dev/null is opened for reading on stdin and for writing on stdout and stderr.
        int flags = target == STDIN_FILENO ? O_RDONLY : O_WRONLY;
        posix_spawn_file_actions_addopen(&spawn.actions, target, "/dev/null", flags, 0);
        return std::optional<base::FileDescriptor>();
    }
    int ends[2];
    // O_CLOEXEC keeps both ends out of other programs this process starts; dup2 onto the target
    // gives the child a copy without that flag.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return fail(base::os_error_text(errno));
    base::FileDescriptor read_end(ends[0]);
    base::FileDescriptor write_end(ends[1]);
    bool child_reads = target == STDIN_FILENO;
    base::FileDescriptor& child_end = child_reads ? read_end : write_end;
    posix_spawn_file_actions_adddup2(&spawn.actions, child_end.get(), target);
    // The child's end stays open in child_ends until posix_spawn has run and is released when
    // spawn returns, so the parent keeps only its own end and a reader sees end of file once the
    // child closes its copy.
    child_ends.push_back(std::move(child_end));
    return std::optional<base::FileDescriptor>(std::move(child_reads ? write_end : read_end));
}

}

std::optional<std::string> find_program(std::string_view program, std::string_view search_path)
{
    // A name with a slash is used as given, relative or not, with no search.
    if (program.find('/') != std::string_view::npos)
        return std::string(program);
    size_t start = 0;
    for (;;) {
        size_t end = search_path.find(':', start);
        std::string_view directory = search_path.substr(start, end == std::string_view::npos ? end : end - start);
        // Relative and empty directories are skipped, so the current folder is never searched.
        if (directory.starts_with('/')) {
            std::string candidate = std::string(directory) + "/" + std::string(program);
            if (is_executable_file(candidate))
                return candidate;
        }
        if (end == std::string_view::npos)
            return std::nullopt;
        start = end + 1;
    }
}

Result<ChildProcess> ChildProcess::spawn(const ProcessSpec& spec)
{
    auto path = find_program(spec.program, child_search_path(spec));
    // A program that is not found is reported as ENOENT.
    if (!path)
        return fail(base::os_error_text(ENOENT));

    std::vector<std::string> environment = child_environment(spec);
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    // argv[0] is the program as named in the spec, not the resolved path; copies are made because
    // posix_spawn takes non-const char pointers.
    std::string program_name = spec.program;
    std::vector<std::string> arguments = spec.arguments;
    std::vector<char*> argv{program_name.data()};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnActions spawn;
    std::vector<base::FileDescriptor> child_ends;
    // stdin, stdout and stderr are arranged in turn; any failure returns before anything is
    // spawned.
    auto stdin_end = TRY(arrange_stdio(spawn, spec.stdin_mode, STDIN_FILENO, child_ends));
    auto stdout_end = TRY(arrange_stdio(spawn, spec.stdout_mode, STDOUT_FILENO, child_ends));
    auto stderr_end = TRY(arrange_stdio(spawn, spec.stderr_mode, STDERR_FILENO, child_ends));
    if (spec.working_directory)
        posix_spawn_file_actions_addchdir_np(&spawn.actions, spec.working_directory->c_str());

    // The child starts with no blocked signals and default handlers, whatever this process
    // (which may ignore SIGPIPE or block signals in its threads) has set up.
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t all;
    sigfillset(&all);
    // The handlers of SIGKILL and SIGSTOP cannot be changed, so they are left out of the set reset
    // to default.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&spawn.attributes, &empty);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (spec.group == ProcessGroup::Own) {
        // Process group 0 means a new group whose id is the child's pid.
        posix_spawnattr_setpgroup(&spawn.attributes, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    } else if (spec.group == ProcessGroup::OwnSession) {
        // setsid makes the child lead a new session and a new process group, so it leads its group
        // here too.
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&spawn.attributes, flags);

    pid_t pid = -1;
    int error = ::posix_spawn(&pid, path->c_str(), &spawn.actions, &spawn.attributes, argv.data(), envp.data());
    if (error != 0)
        return fail(base::os_error_text(error));

    // leads_group_ holds for Own and OwnSession, whose group id equals the child's pid, so signals
    // can be sent to -pid.
    ChildProcess child(pid, spec.group != ProcessGroup::Inherit);
    child.stdin_ = std::move(stdin_end);
    child.stdout_ = std::move(stdout_end);
    child.stderr_ = std::move(stderr_end);
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
{
    std::lock_guard guard(other.lock_);
    // The source is left with pid -1 and no status or streams, so its destructor does nothing.
    pid_ = std::exchange(other.pid_, -1);
    leads_group_ = other.leads_group_;
    status_ = std::exchange(other.status_, std::nullopt);
    stdin_ = std::exchange(other.stdin_, std::nullopt);
    stdout_ = std::exchange(other.stdout_, std::nullopt);
    stderr_ = std::exchange(other.stderr_, std::nullopt);
}

ChildProcess::~ChildProcess()
{
    // Nothing to do for a moved-from object or a child that has already been reaped.
    if (pid_ < 0 || status_)
        return;
    ::kill(leads_group_ ? -pid_ : pid_, SIGKILL);
    int status = 0;
    // Blocks until the child is reaped, retrying interrupted waits, so no zombie is left behind.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
}

std::optional<pid_t> ChildProcess::id() const
{
    std::lock_guard guard(lock_);
    if (status_ || pid_ < 0)
        return std::nullopt;
    return pid_;
}

std::optional<base::FileDescriptor> ChildProcess::take_stdin()
{
    return std::exchange(stdin_, std::nullopt);
}
std::optional<base::FileDescriptor> ChildProcess::take_stdout()
{
    return std::exchange(stdout_, std::nullopt);
}
std::optional<base::FileDescriptor> ChildProcess::take_stderr()
{
    return std::exchange(stderr_, std::nullopt);
}

Result<ExitStatus> ChildProcess::wait()
{
    {
        std::lock_guard guard(lock_);
        if (status_)
            return *status_;
    }
    // Wait without reaping, so that kill() never signals an id the system may have reused;
    // the reap itself happens under the lock.
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, which keeps its pid reserved while other threads may
    // still signal it.
    while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
        if (errno != EINTR)
            return fail(base::os_error_text(errno));
    }
    std::lock_guard guard(lock_);
    // Another thread may have reaped the child while this one was waiting.
    if (status_)
        return *status_;
    int status = 0;
    pid_t reaped;
    while ((reaped = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {}
    if (reaped < 0)
        return fail(base::os_error_text(errno));
    status_ = decode_status(status);
    return *status_;
}

Result<bool> ChildProcess::ended_within(std::chrono::milliseconds timeout)
{
    base::FileDescriptor handle;
    {
        std::lock_guard guard(lock_);
        if (status_)
            return true;
        // The pidfd is opened under the lock, so the pid cannot have been reaped and reused in
        // between.
        handle = base::FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    if (handle.get() < 0)
        return fail(base::os_error_text(errno));
    pollfd entry{handle.get(), POLLIN, 0};
    // A pidfd becomes readable once the process has ended; an interrupted poll counts as not
    // ended, and the caller polls again.
    int ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    if (ready < 0 && errno != EINTR)
        return fail(base::os_error_text(errno));
    return ready > 0;
}

Status ChildProcess::signal_group(int signal)
{
    std::lock_guard guard(lock_);
    if (status_ || pid_ < 0)
        return {};
    // Sending to -pid reaches every process in the group the child leads.
    if (::kill(leads_group_ ? -pid_ : pid_, signal) != 0)
        return fail(base::os_error_text(errno));
    return {};
}

Status ChildProcess::kill()
{
    std::lock_guard guard(lock_);
    if (status_ || pid_ < 0)
        return {};
    // Only the child itself is killed, not its group.
    if (::kill(pid_, SIGKILL) != 0)
        return fail(base::os_error_text(errno));
    return {};
}

}
