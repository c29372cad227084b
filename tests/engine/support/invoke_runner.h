#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kv::testing {

// What one run of the headless runner printed and how it ended.
struct Invocation {
    int exit_status = -1;
    std::string out;
    std::string err;
};

// Runs `runner command args_json` in the given working directory with the process's
// environment (HOME included), and collects stdout, stderr and the exit status. stderr goes
// through a file in scratch_directory.
Invocation run_invoke(const std::filesystem::path& runner, std::string_view command, std::string_view args_json,
    const std::filesystem::path& working_directory, const std::filesystem::path& scratch_directory);

// The headless runner of this build (the macro is defined for test executables).
#define KV_INVOKE_RUNNER (std::filesystem::path(KV_BINARY_DIR) / "src" / "commands" / "kestravine-invoke")

}
