#pragma once

#include "commands/call.h"

namespace kv::commands {

// The run commands: a whole deployment or rollback on the blocking pool (the worker that
// started it is free at once), and the cancel body, run at once. A run's task that ends by an
// exception rejects with "배포 태스크 실패: {}" or "롤백 태스크 실패: {}".
Status deploy(Call call);
Status deploy_cancel(Call call);
Status rollback(Call call);
}
