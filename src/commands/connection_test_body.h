#pragma once

#include "commands/call.h"

namespace kv::commands {

// test_connection(sshConfig): one SSH session and "docker --version" on the blocking pool;
// resolves with {"ok":true,"message":...}, rejects with the connection's error text, or with
// "테스트 태스크 실패: {}" when the task ended by an exception.
Status test_connection(Call call);
}
