#pragma once

// Matching a request's command name against the command table and starting its body.
// Thread-safe; requests usually arrive on one thread (the shell's main thread).

#include <string>

#include "commands/call.h"
#include "commands/command_table.h"
#include "commands/request.h"

namespace kv::commands {

// Starts the command named by the request (or, for an at-once command, runs it) and returns
// true; the request has then been moved from and will be answered exactly once. The payload is
// read as JSON once here: one that does not parse, or bytes, carries no arguments. Returns false
// for a name that is not in the table and leaves the request untouched.
bool dispatch_command(Request& request, Services& services);

// Starts the body with the call on the call's runtime: on a worker, or for an at-once command on
// this thread before returning. An error the body returns rejects the call with its message;
// whatever the body throws, bad_alloc included, ends in the runtime and rejects the call with
// command_failed_text. Either only when the body has not answered it before.
void start_command(const Command& command, Call call);

// dispatch_command, rejecting an unknown name with "Command {} not found".
void invoke_handler(Request request, Services& services);

}
