#pragma once

// Matching a request's command name against the command table and starting its body.
// Thread-safe; requests usually arrive on one thread (the shell's main thread).

#include <string>

#include "commands/call.h"
#include "commands/command_table.h"

namespace kv::commands {

struct Request {
    std::string command;
    json::Value payload; // the argument object; any other value has no keys
    Responder respond;
    bool bytes_payload = false; // the page sent raw bytes instead of an argument object
};

// Starts the command named by the request (or, for an at-once command, runs it) and returns
// true; the request has then been moved from and will be answered exactly once. Returns false
// for a name that is not in the table and leaves the request untouched.
bool dispatch_command(Request& request, Services& services);

// Runs the body with the call. Whatever the body throws, bad_alloc included, ends there and
// rejects the call with command_failed_text unless the body answered it before.
void run_command_body(const Command& command, Call call);

// dispatch_command, rejecting an unknown name with "Command {} not found".
void invoke_handler(Request request, Services& services);

}
