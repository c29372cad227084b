#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facility.h"
#include "shell/permissions.h"
#include "shell/request.h"

namespace kv::shell {

// Where each page request goes: a request with another invoke key is dropped unanswered with a
// line on the diagnostics stream; "plugin:" names go to their facility when the permission list
// grants them; every other name goes to the program's command handler. Every request past the key
// check is answered exactly once: one dropped without an answer rejects (answered_once). Main
// thread only.
class RequestRouter {
public:
    using Diagnostics = std::function<void(std::string_view line)>;

    RequestRouter(std::string invoke_key, PermissionList permissions, Diagnostics diagnostics);

    // Facilities are kept in registration order; a later one of the same name is ignored.
    void add_facility(std::shared_ptr<Facility> facility);
    void set_command_handler(CommandHandler handler);

    void route(std::string_view key, Request request);

private:
    Facility* find_facility(std::string_view name) const;
    void route_facility(const std::string& facility, const std::string& command, Request request);

    std::string invoke_key_;
    PermissionList permissions_;
    Diagnostics diagnostics_;
    std::vector<std::shared_ptr<Facility>> facilities_;
    CommandHandler handler_;
};

}
