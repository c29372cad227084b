/*
 * Counts this process's threads as the entries of /proc/self/task, one per thread, at the moment
 * of the call.
 */
#include "support/threads.h"

#include <filesystem>
#include <iterator>

namespace kv::testing {

size_t thread_count()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
        std::filesystem::directory_iterator()));
}

}
