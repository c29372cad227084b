#pragma once

#include <cstdint>
#include <string>

namespace kv::engine {

// What one remote command left behind. The texts are empty when the command's bytes were
// not valid UTF-8; exit_code is -1 when a signal ended the command.
struct RemoteOutput {
    std::string stdout_text;
    std::string stderr_text;
    std::int32_t exit_code = 0;
};

}
