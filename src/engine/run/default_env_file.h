#pragma once

#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace kv::engine {

// What a run does with the ".env" beside the compose file, which the user did not pick: a
// link could carry any file of the user's (a private key, say) to the server, so only a
// regular file, or a link that resolves to a regular file inside the compose file's folder,
// is uploaded. The file is opened once and the checks hold for the open file: swapping the
// name for a link afterwards changes nothing that is uploaded.
struct DefaultEnvFile {
    enum class Kind {
        Absent,
        Upload,
        Skip
    };
    Kind kind;
    std::string reason;        // for Skip: why, for the deploy log
    base::FileDescriptor file; // for Upload: the file to upload, open for reading
    std::string open_error;    // for Upload: the system's error when it could not be opened
};

DefaultEnvFile judge_default_env_file(const std::string& env_path, std::string_view compose_dir);

}
