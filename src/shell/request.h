#pragma once

// The page's requests are the commands' requests: one Request, Reply and answered_once for the
// program's commands and the shell's facilities alike.

#include <functional>

#include "commands/request.h"

namespace kv::shell {

using commands::answered_once;
using commands::Reply;
using commands::Request;

// Takes the request's reply and answers it (now or later) when the name is one of the
// program's commands, returning true; returns false and leaves the reply for any other name.
using CommandHandler = std::function<bool(Request&)>;

}
