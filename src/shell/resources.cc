/*
 * Gives the page numbered handles to native resources and lets it release them. ResourceTable
 * numbers each added resource from a counter it owns, and ResourcesFacility serves the page's
 * "close" command against the table it shares.
 */
#include "shell/resources.h"

#include <fmt/core.h>

#include "json/fields.h"

namespace kv::shell {

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource)
{
    // Post-increment: the first resource gets 1, and a closed number is not handed out again.
    uint32_t rid = next_rid_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

bool ResourceTable::close(uint32_t rid)
{
    // An unknown or already closed number erases nothing and reports false.
    return resources_.erase(rid) > 0;
}

ResourcesFacility::ResourcesFacility(std::shared_ptr<ResourceTable> table)
    : table_(std::move(table))
{
}

void ResourcesFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<ResourcesFacility> table[] = {
        {"close", [](ResourcesFacility& resources, FacilityCall& call) -> Status {
             uint32_t rid = TRY(call.arg<uint32_t>("rid", "missing resource id"));
             if (!resources.table_->close(rid))
                 return fail(fmt::format("resource id {} is invalid", rid));
             return call.resolve("null");
         }},
    };
    run_facility_command<ResourcesFacility>(*this, table, FacilityCall(command, std::move(request)));
}

}
