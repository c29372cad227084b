/*
 * Reads figures about the running process from /proc/self: the thread count, a kibibyte field of
 * the status file, and a reset of the peak-memory mark through clear_refs.
 */
#include "support/self_status.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kv::testing {

size_t thread_count()
{
    // /proc/self/task has one entry per thread, so the count of entries is the thread count at
    // this moment.
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
        std::filesystem::directory_iterator()));
}

long status_kib(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(field))
            return std::stol(line.substr(field.size()));
    }
    return -1;
}

void reset_peak_memory()
{
    // "5" resets the process's high-water mark.
    std::ofstream("/proc/self/clear_refs") << "5";
}

}
