/*
 * Implements the "opener" facility and the scope check it relies on. open_url first checks the
 * address against the configured scope patterns and only then hands it to the launcher.
 * reveal_item_in_dir asks the launcher to open the folder that contains an absolute path. Both
 * commands come from a fixed name table and run through run_facility_command, which requires the
 * payload to parse. Each command resolves with JSON null once the launcher succeeds.
 */
#include "shell/opener_facility.h"

#include <cctype>
#include <filesystem>
#include <fmt/core.h>

#include "json/fields.h"

namespace kv::shell {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
}

bool url_in_scope(std::string_view url, const std::vector<std::string>& scope)
{
    // Without a scheme there is nothing to compare, so text with no colon, or with a colon as its
    // first character, is never in scope.
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string normalised = lower(url.substr(0, colon)) + std::string(url.substr(colon));
    for (const std::string& pattern : scope) {
        std::string_view fixed = pattern;
        bool open_end = fixed.ends_with('*');
        if (open_end)
            fixed.remove_suffix(1);
        std::string prefix = lower(fixed);
        if (open_end ? normalised.starts_with(prefix) : normalised == prefix)
            return true;
    }
    return false;
}

OpenerFacility::OpenerFacility(std::shared_ptr<UriLauncher> launcher)
    : launcher_(std::move(launcher))
{
}

void OpenerFacility::set_scope(std::vector<std::string> scope)
{
    scope_ = std::move(scope);
}

void OpenerFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<OpenerFacility> table[] = {
        {"open_url", [](OpenerFacility& opener, FacilityCall& call) -> Status {
             auto url = TRY(call.arg<std::string>("url", commands::missing_key_text("open_url", "url")));
             if (!url_in_scope(url, opener.scope_))
                 return fail(fmt::format("Not allowed to open url {}", url));
             TRY(opener.launcher_->launch(url));
             return call.resolve("null");
         }},
        {"reveal_item_in_dir", [](OpenerFacility& opener, FacilityCall& call) -> Status {
             constexpr std::string_view not_absolute = "expected an absolute path";
             auto path = call.arg<std::string>("path", not_absolute);
             // A missing path and a relative path are rejected with the same invalid-arguments
             // text.
             if (!path || !std::filesystem::path(*path).is_absolute())
                 return fail(commands::invalid_args_text("path", call.command(), not_absolute));
             // The launcher receives the parent directory, not the item: "/home/u/report.pdf"
             // opens "/home/u".
             TRY(opener.launcher_->open_folder(std::filesystem::path(*path).parent_path().string()));
             return call.resolve("null");
         }},
    };
    run_facility_command<OpenerFacility>(*this, table, FacilityCall(command, std::move(request)), PayloadCheck::MustParse);
}

}
