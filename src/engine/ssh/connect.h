#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"
#include "engine/ssh/session.h"
#include "records/types.h"

namespace kv::engine {

// The copy of a run's SSH settings that every caller hands to connect_ssh: port 0 becomes 22
// and an empty authMethod becomes "key".
records::SshRuntime with_run_defaults(records::SshRuntime settings);

// The private key file for key authentication: privateKeyPath when it is not blank (used as
// given, blanks and a leading tilde included); else .ssh/id_ed25519 in base::home_directory()
// when it exists, else .ssh/id_rsa there; the home directory's error when there is none.
Result<std::string> key_file_path(const records::SshRuntime& settings);

// How long the TCP connect may take, and again the handshake with authentication: a server
// that accepts and then says nothing must not hold the run.
inline constexpr std::chrono::seconds ssh_connect_limit{30};

// A run's cancel flag, and the text the run ends with when it is set.
struct RunCancel {
    const std::atomic<bool>& requested;
    std::string_view text;
};

// Opens the run's one session: TCP connection, handshake, host-key check against the user's
// known hosts, then password authentication when authMethod is exactly "password" and key
// authentication otherwise. Gives an authenticated session or the one message text of the
// failed step; nothing stays open on failure. The password never appears in a message.
// The connect and the rest are each bounded by ssh_connect_limit: past it the TCP message
// ends in "Connection timed out", anything later gives the handshake message. With a cancel,
// setting its flag ends the connecting within about 100 ms with the cancel's text.
Result<SshSession> connect_ssh(const records::SshRuntime& settings);
Result<SshSession> connect_ssh(const records::SshRuntime& settings, const RunCancel& cancel);
}
