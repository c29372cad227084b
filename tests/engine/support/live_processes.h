#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kv::testing {

// Whether the process exists and has not ended (a zombie waiting for its reaper has).
bool process_alive(pid_t pid);

// Whether the process is seen to have ended (as process_alive counts it) before the deadline,
// looking again every 10 ms: a signalled process ends a moment after kill(2) returns.
bool process_ends_by(pid_t pid, std::chrono::steady_clock::time_point deadline);

// The live processes whose command line holds the text.
std::vector<pid_t> live_processes_mentioning(std::string_view text);

// The live processes of the process group.
std::vector<pid_t> live_processes_in_group(pid_t group);

}
