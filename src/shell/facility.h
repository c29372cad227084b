#pragma once

#include <string_view>

#include "shell/request.h"

namespace kv::shell {

// One of the shell's facilities, reached by the page as "plugin:NAME|COMMAND" once the
// permission list grants the command. Called on the main thread.
class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // request.name is the full "plugin:NAME|COMMAND" text.
    virtual void call(std::string_view command, Request request) = 0;
};

// The answer of a facility to a command it does not offer.
void reject_unknown_command(Request& request);

}
