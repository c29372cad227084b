#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace kv::testing {

struct Invocation {
    std::string out;
    std::string err;
    int exit_status = -1;
};

// Runs the built kestravine-invoke with HOME set to home and waits for it. while_running, when
// given, is called with the runner's process id once it has started.
Invocation invoke(const std::filesystem::path& home, std::vector<std::string> arguments,
    const std::function<void(pid_t)>& while_running = {});

// Starts kestravine-invoke without waiting; its output goes to /dev/null.
pid_t start_invoke(const std::filesystem::path& home, std::vector<std::string> arguments);

}
