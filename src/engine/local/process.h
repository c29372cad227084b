#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace kv::engine {

enum class Stdio {
    Inherit,
    Pipe,
    Null,
};

// Where the child stands among this process's jobs. A child that leads its own group (or
// session) can be ended with everything it started, also what it has left to be re-parented.
enum class ProcessGroup {
    Inherit,
    Own,
    // A new session as well: no controlling terminal, so an interactive shell gets no job
    // control and keeps its background jobs in its own group.
    OwnSession,
};

// What to start: a program with an argument list (never a shell). The program is looked up
// in the PATH the child gets (environment_overrides win over the process's own) unless it
// contains a slash.
struct ProcessSpec {
    std::string program;
    std::vector<std::string> arguments;
    // Set in the child on top of this process's environment.
    std::vector<std::pair<std::string, std::string>> environment_overrides;
    std::optional<std::string> working_directory;
    Stdio stdin_mode = Stdio::Inherit;
    Stdio stdout_mode = Stdio::Inherit;
    Stdio stderr_mode = Stdio::Inherit;
    ProcessGroup group = ProcessGroup::Inherit;
};

struct ExitStatus {
    std::optional<int> code;   // set when the process exited
    std::optional<int> signal; // set when a signal ended it

    bool success() const { return code == 0; }
    // The exit code, or -1 when a signal ended the process.
    int code_or_minus_one() const { return code.value_or(-1); }
};

// A started child process. Killed with SIGKILL and reaped when dropped while still running,
// so an abandoned run leaves no process behind. kill() and the waits may be called from
// different threads: a process id is never signalled once it has been reaped.
class ChildProcess {
public:
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Starts the process. The error is the operating system's text, e.g. for a program that
    // is not found "No such file or directory (os error 2)".
    static Result<ChildProcess> spawn(const ProcessSpec& spec);

    // The process id, or nothing once the process has been reaped.
    std::optional<pid_t> id() const;

    // The pipes that the ProcessSpec asked for; each can be taken once.
    std::optional<base::FileDescriptor> take_stdin();
    std::optional<base::FileDescriptor> take_stdout();
    std::optional<base::FileDescriptor> take_stderr();

    // Blocks until the process has ended, repeating waits interrupted by a signal.
    Result<ExitStatus> wait();

    // Waits up to `timeout` for the process to end, without reaping it: true once it has.
    Result<bool> ended_within(std::chrono::milliseconds timeout);

    // Sends SIGKILL unless the process has already been reaped; the error of kill(2) is the
    // operating system's text.
    Status kill();

    // Sends the signal to the process group the child leads (its own process when it leads
    // none), unless the child has been reaped: until then its id, and so the group's, cannot
    // be taken by another process.
    Status signal_group(int signal);

private:
    ChildProcess(pid_t pid, bool leads_group) noexcept
        : pid_(pid)
        , leads_group_(leads_group)
    {
    }

    mutable std::mutex lock_;
    pid_t pid_ = -1;
    bool leads_group_ = false;
    std::optional<ExitStatus> status_; // set once reaped; guarded by lock_
    std::optional<base::FileDescriptor> stdin_;
    std::optional<base::FileDescriptor> stdout_;
    std::optional<base::FileDescriptor> stderr_;
};

// Where a program name would be found on the given search path: the first absolute entry
// holding an executable regular file of that name, as an absolute path. Relative and empty
// entries name whatever folder a process runs in and are passed over. A name with a slash is
// returned as it is.
std::optional<std::string> find_program(std::string_view program, std::string_view search_path);

}
