#pragma once

#include <cstddef>

namespace kv::testing {

// How many threads this process has now, from /proc/self/task.
size_t thread_count();

}
