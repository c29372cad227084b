#include "shell/resources.h"

#include <fmt/core.h>

#include "json/value.h"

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
    if (command != "close") {
        reject_unknown_command(request);
        return;
    }
    auto rid = number_argument(request.payload_json, "rid");
    if (!rid) {
        request.reply->reject(fmt::format("invalid args `rid` for command `{}`: missing resource id", command));
        return;
    }
    if (!table_->close(*rid)) {
        request.reply->reject(fmt::format("resource id {} is invalid", *rid));
        return;
    }
    request.reply->resolve("null");
}

}
