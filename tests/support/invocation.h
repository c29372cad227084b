#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace kv::testing {

// What one run of the headless runner (kestravine-invoke of this build) printed and how it
// ended; exit_status is -1 when it did not exit by itself.
struct Invocation {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// How to start the runner. Empty fields leave the test process's own value.
struct InvokeSetup {
    std::filesystem::path home;
    std::filesystem::path working_directory;
    std::vector<std::pair<std::string, std::string>> environment;
    // Called about every 50 ms while the runner's output is open, with its process id and
    // the standard error so far; the runner is not reaped before the last call returned.
    std::function<void(pid_t runner, const std::string& err_so_far)> while_running;
};

// Runs the runner with these arguments (standard input empty) and waits for it.
Invocation invoke(const InvokeSetup& setup, const std::vector<std::string>& arguments);
Invocation invoke(const std::filesystem::path& home, const std::vector<std::string>& arguments);

// Starts the runner without waiting; its output goes to /dev/null. The caller reaps it.
pid_t start_invoke(const std::filesystem::path& home, const std::vector<std::string>& arguments);

}
