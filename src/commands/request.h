#pragma once

// One request for a command or a facility, as the page (or kestravine-invoke) sends it, and the
// means to answer it.

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace kv::commands {

// What answers a request: the result as compact JSON, or the rejection message.
using Answer = Result<std::string>;

// The means to answer one request. Implementations accept an answer from any thread; the
// replies that answered_once makes count the first one only.
class Reply {
public:
    virtual ~Reply() = default;
    // result_json is the result as compact JSON.
    virtual void resolve(std::string result_json) = 0;
    virtual void reject(std::string message) = 0;

    void answer(Answer answer);
};

struct Request {
    std::string window_label;        // the window that sent it; empty from kestravine-invoke
    std::string name;                // a command's name, or "plugin:NAME|COMMAND"
    std::string payload_json = "{}"; // a JSON object whose keys are the argument names
    bool payload_is_bytes = false;   // the page passed raw bytes instead of an argument object
    std::unique_ptr<Reply> reply;
};

// The reply rule of every request: the first answer goes to target, later ones are dropped, and
// a reply destroyed without an answer rejects with "command {name} ended without an answer".
// Thread-safe.
std::unique_ptr<Reply> answered_once(std::string name, std::unique_ptr<Reply> target);

// A reply that hands each answer to respond, for those who answer with a function.
using Responder = std::move_only_function<void(Answer)>;
std::unique_ptr<Reply> reply_with(Responder respond);

}
