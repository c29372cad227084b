#pragma once

#include <cstddef>
#include <string_view>

namespace kv::testing {

// How many threads this process has now, from /proc/self/task.
size_t thread_count();

// A kibibyte figure of /proc/self/status, the field named with its colon ("VmHWM:"); -1 when
// it is missing.
long status_kib(std::string_view field);

// Makes VmHWM start again from the current size.
void reset_peak_memory();

}
