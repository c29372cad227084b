#pragma once

#include "commands/call.h"

namespace kv::commands {

// The run commands: a whole deployment or rollback on the blocking pool (the worker that
// started it is free at once), and the cancel body, run at once.
void deploy(Call call);
void deploy_cancel(Call call);
void rollback(Call call);

}
