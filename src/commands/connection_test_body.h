#pragma once

#include "commands/call.h"

namespace kv::commands {

// test_connection(sshConfig): one SSH session and "docker --version" on the blocking pool;
// resolves with {"ok":true,"message":...}, rejects with the connection's error text.
Status test_connection(Call call);
}
