#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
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

// The largest private key file read (real ones are a few KiB).
inline constexpr std::size_t private_key_limit = 1 << 20;

// Takes a line about something used that OpenSSH would refuse (a private key others may read).
using ConnectWarning = std::function<void(std::string_view)>;

// How long the TCP connect may take, and again the handshake with authentication: a server
// that accepts and then says nothing must not hold the run.
inline constexpr std::chrono::seconds ssh_connect_limit{30};

// A run's cancel flag, and the text the run ends with when it is set.
struct RunCancel {
    const std::atomic<bool>& requested;
    std::string_view text;
};

// Opens the run's one session: TCP connection, handshake offering only the algorithms of
// engine/ssh/algorithms.h, host-key check against the user's known hosts, then password
// authentication when authMethod is exactly "password" and key authentication otherwise. The
// key file is read as a regular file of at most private_key_limit bytes (else "키 인증 실패
// ({path}): [Session(-16)] {why}") and handed over from memory; when group or others may read it, warn gets a
// line naming chmod 600 (stderr without a warn). Gives an authenticated session or the one message text of the
// failed step; nothing stays open on failure. The password never appears in a message.
// The connect and the rest are each bounded by ssh_connect_limit, also while the server keeps
// sending: past it the TCP message ends in "Connection timed out", anything later gives the
// handshake message; more than pre_banner_limit bytes before the server's banner gives it at
// once. A server sharing no algorithm of a kind gives "SSH 핸드셰이크 실패: 서버와 공통으로 쓸
// 수 있는 {kind} 알고리즘이 없습니다 (서버: {its list})". With a cancel,
// setting its flag ends the connecting within about 100 ms with the cancel's text.
Result<SshSession> connect_ssh(const records::SshRuntime& settings);
Result<SshSession> connect_ssh(const records::SshRuntime& settings, const RunCancel& cancel);
Result<SshSession> connect_ssh(const records::SshRuntime& settings, const RunCancel& cancel, const ConnectWarning& warn);
}
