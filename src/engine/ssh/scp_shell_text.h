#pragma once

#include <optional>
#include <string>

#include "engine/ssh/session.h"

namespace kv::engine {

// After an SCP request whose answer was not the protocol's: runs again what the request ran
// ("scp -t" and the path) with no input, and gives what the server printed before scp's own
// first byte, the text a login shell's start files print. Nothing when scp's byte came first
// or the command cannot run. The upload of nothing creates no file.
std::optional<std::string> text_before_scp_answer(SshSession& session, const std::string& remote_path);

// The cause an upload fails with when the login shell printed text: what it printed (its
// first 60 bytes, line feeds shown as "\n") and what to do about it.
std::string shell_text_cause(std::string_view printed);

}
