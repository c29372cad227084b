#pragma once

#include <functional>
#include <memory>
#include <string>

#include "commands/call.h"

namespace kv::shell {

// The means to answer one page request. The first answer counts; implementations accept it
// from any thread. Every request the router passes on has a reply that, destroyed without an
// answer, rejects (see answered_once).
class Reply {
public:
    virtual ~Reply() = default;
    // result_json is the result as compact JSON.
    virtual void resolve(std::string result_json) = 0;
    virtual void reject(std::string message) = 0;
};

// One page request as the bridge delivers it, on the main thread.
struct Request {
    std::string window_label;
    std::string name;
    std::string payload_json;      // a JSON object whose keys are the argument names
    bool payload_is_bytes = false; // the page passed raw bytes instead of an argument object
    std::unique_ptr<Reply> reply;
};

// Takes the request's reply and answers it (now or later) when the name is one of the
// program's commands, returning true; returns false and leaves the reply for any other name.
using CommandHandler = std::function<bool(Request&)>;

// The reply rule of a command's call for a page request: the first answer goes to target, later
// ones are dropped, and a reply destroyed without an answer rejects with "command {name} ended
// without an answer". Thread-safe.
std::unique_ptr<Reply> answered_once(std::string name, std::unique_ptr<Reply> target);

// What answers a command's call through reply.
commands::Responder responder_of(std::unique_ptr<Reply> reply);
}
