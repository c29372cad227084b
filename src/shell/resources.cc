#include "shell/resources.h"

#include <fmt/core.h>

#include "json/fields.h"

namespace kv::shell {

uint32_t ResourceTable::add(std::shared_ptr<Resource> resource)
{
    uint32_t rid = next_rid_++;
    resources_.emplace(rid, std::move(resource));
    return rid;
}

bool ResourceTable::close(uint32_t rid)
{
    return resources_.erase(rid) > 0;
}

std::optional<uint32_t> number_argument(const std::string& payload_json, std::string_view key)
{
    auto args = json::parse_value(payload_json);
    const json::Value* value = args ? args->find(key) : nullptr;
    if (value == nullptr || value->kind != json::Kind::number || value->text.empty() || value->text.size() > 10
        || value->text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    uint64_t number = std::stoull(value->text);
    if (number > UINT32_MAX)
        return std::nullopt;
    return uint32_t(number);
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
