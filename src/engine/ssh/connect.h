#pragma once

#include <string>

#include "base/result.h"
#include "engine/ssh/session.h"
#include "records/types.h"

namespace kv::engine {

// The copy of a run's SSH settings that every caller hands to connect_ssh: port 0 becomes 22
// and an empty authMethod becomes "key".
records::SshRuntime with_run_defaults(records::SshRuntime settings);

// The private key file for key authentication: privateKeyPath when it is not blank (used as
// given, blanks and a leading tilde included); else HOME/.ssh/id_ed25519 when it exists, else
// HOME/.ssh/id_rsa; "id_rsa" in the working directory when HOME is unset.
std::string key_file_path(const records::SshRuntime& settings);

// Opens the run's one session: TCP connection, handshake, host-key check against the user's
// known hosts, then password authentication when authMethod is exactly "password" and key
// authentication otherwise. Gives an authenticated session or the one message text of the
// failed step; nothing stays open on failure. The password never appears in a message.
Result<SshSession> connect_ssh(const records::SshRuntime& settings);

}
