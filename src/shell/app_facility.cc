/*
 * Answers the page's four "app" commands from the identity and shell version given at
 * construction, each written as compact JSON text, so a string comes back quoted. A static table
 * maps command names to lambdas, and run_facility_command picks the row for the command and runs
 * it with a FacilityCall wrapping the request.
 */
#include "shell/app_facility.h"

#include "json/fields.h"

namespace kv::shell {

AppFacility::AppFacility(Identity identity, std::string shell_version)
    : identity_(std::move(identity))
    , shell_version_(std::move(shell_version))
{
}

void AppFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<AppFacility> table[] = {
        {"version", [](AppFacility& app, FacilityCall& call) { return call.resolve(json::write_compact(app.identity_.version)); }},
        {"name", [](AppFacility& app, FacilityCall& call) { return call.resolve(json::write_compact(app.identity_.product_name)); }},
        {"identifier", [](AppFacility& app, FacilityCall& call) { return call.resolve(json::write_compact(app.identity_.identifier)); }},
        {"shell_version", [](AppFacility& app, FacilityCall& call) { return call.resolve(json::write_compact(app.shell_version_)); }},
    };
    run_facility_command<AppFacility>(*this, table, FacilityCall(command, std::move(request)));
}
}
