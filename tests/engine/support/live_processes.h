#pragma once

#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kv::testing {

// Whether the process exists and has not ended (a zombie waiting for its reaper has).
bool process_alive(pid_t pid);

// The live processes whose command line holds the text.
std::vector<pid_t> live_processes_mentioning(std::string_view text);

// The live processes of the process group.
std::vector<pid_t> live_processes_in_group(pid_t group);

}
