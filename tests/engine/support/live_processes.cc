/*
 * Inspects Linux processes through /proc. stat_fields cuts /proc/PID/stat after the command name,
 * and process_alive reads the state letter from that. processes_where scans the numeric /proc
 * entries and keeps those a predicate accepts that are still alive. The two public searches match
 * on the command line or on the process group, and process_ends_by polls process_alive until a
 * deadline.
 */
#include "support/live_processes.h"

#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "support/text_file.h"

namespace kv::testing {

namespace {

// The fields of /proc/PID/stat after the command name in parentheses, from the state on.
std::string stat_fields(pid_t pid)
{
    std::string stat = read_text_file("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself contain ')' or spaces, so the last ')' is used. For "42 (a) b) S
    // 1 42" the result is "S 1 42". Text with no ')' or nothing after it gives an empty string.
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? std::string() : stat.substr(close + 2);
}

char process_state(pid_t pid)
{
    std::string fields = stat_fields(pid);
    // '\0' stands for no readable state; process_alive counts that as not alive.
    return fields.empty() ? '\0' : fields[0];
}

// The id of each process in /proc that the predicate accepts.
template <class Accept>
std::vector<pid_t> processes_where(Accept accept)
{
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Non-numeric entries such as "self" or "sys" are not processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t pid = std::stoi(name);
        // The process_alive check drops zombies and processes that vanished between the directory
        // read and the predicate.
        if (accept(pid) && process_alive(pid))
            found.push_back(pid);
    }
    return found;
}

}

bool process_alive(pid_t pid)
{
    char state = process_state(pid);
    return state != '\0' && state != 'Z' && state != 'X';
}

bool process_ends_by(pid_t pid, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // The time is taken before the alive check, so a process found ended on the last look
        // still counts as in time if that look began before the deadline.
        const bool in_time = std::chrono::steady_clock::now() < deadline;
        if (!process_alive(pid))
            return in_time;
        if (!in_time)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<pid_t> live_processes_mentioning(std::string_view text)
{
    return processes_where([text](pid_t pid) {
        // /proc/PID/cmdline separates arguments with NUL bytes. Text containing a space therefore
        // matches within one argument, never across two.
        return read_text_file("/proc/" + std::to_string(pid) + "/cmdline").find(text) != std::string::npos;
    });
}

std::vector<pid_t> live_processes_in_group(pid_t group)
{
    // State, parent, then the process group.
    return processes_where([group](pid_t pid) {
        std::istringstream fields(stat_fields(pid));
        std::string state;
        pid_t parent = 0;
        pid_t own_group = 0;
        // The fields after the state are the parent id and then the process group. An unreadable
        // stat leaves own_group at 0, and such a process then fails process_alive anyway.
        fields >> state >> parent >> own_group;
        return own_group == group;
    });
}

}
