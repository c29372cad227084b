#pragma once

#include <string>
#include <string_view>

namespace kv::engine {

// What a run does with the ".env" beside the compose file, which the user did not pick: a
// link could carry any file of the user's (a private key, say) to the server, so only a
// regular file, or a link that resolves to a regular file inside the compose file's folder,
// is uploaded.
struct DefaultEnvFile {
    enum class Kind {
        Absent,
        Upload,
        Skip
    };
    Kind kind;
    std::string reason; // for Skip: why, for the deploy log
};

DefaultEnvFile judge_default_env_file(const std::string& env_path, std::string_view compose_dir);

}
