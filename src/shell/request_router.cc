/*
 * Admits page requests and dispatches them. A request must carry the launch's invoke key.
 * "plugin:NAME|COMMAND" names go to a registered facility after a permission check, and every
 * other name goes to the program's command handler. Any name nobody takes is rejected.
 */
#include "shell/request_router.h"

#include <fmt/core.h>

namespace kv::shell {

RequestRouter::RequestRouter(std::string invoke_key, PermissionList permissions, Diagnostics diagnostics)
    : invoke_key_(std::move(invoke_key))
    , permissions_(std::move(permissions))
    , diagnostics_(std::move(diagnostics))
{
}

void RequestRouter::add_facility(std::shared_ptr<Facility> facility)
{
    // The first facility registered under a name is kept, and later ones with the same name are
    // ignored.
    if (find_facility(facility->name()) == nullptr)
        facilities_.push_back(std::move(facility));
}

void RequestRouter::set_command_handler(CommandHandler handler)
{
    handler_ = std::move(handler);
}

Facility* RequestRouter::find_facility(std::string_view name) const
{
    for (const auto& facility : facilities_)
        if (facility->name() == name)
            return facility.get();
    return nullptr;
}

void RequestRouter::route(std::string_view key, Request request)
{
    // A request with the wrong key is only logged. Its reply is never answered.
    if (key != invoke_key_) {
        diagnostics_(fmt::format("kestravine: dropped a request for `{}` that carried an invalid "
                                 "invoke key",
            request.name));
        return;
    }
    // The reply is wrapped before any dispatch, so facility rejections, handler answers and
    // unknown-command rejections all pass through the named slot.
    request.reply = answered_once(request.name, std::move(request.reply));
    if (auto target = parse_facility_command(request.name)) {
        // Copies: the views point into request.name, which moves on.
        route_facility(std::string(target->facility), std::string(target->command), std::move(request));
        return;
    }
    if (!handler_ || !handler_(request))
        reject_unknown_command(request);
}

void RequestRouter::route_facility(const std::string& facility, const std::string& command, Request request)
{
    // Permission is checked before lookup, so a facility that is not granted reports the ACL
    // message even if it was never registered.
    if (!permissions_.allows(request.window_label, facility, command)) {
        request.reply->reject(fmt::format("Command {} not allowed by ACL", request.name));
        return;
    }
    Facility* target = find_facility(facility);
    if (target == nullptr) {
        // Reached only when a grant exists but no facility with that name was added.
        request.reply->reject(fmt::format("plugin {} not found", facility));
        return;
    }
    target->call(command, std::move(request));
}

}
