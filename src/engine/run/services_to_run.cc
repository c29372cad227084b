/*
 * Lists the services that "docker compose up -d" would start. It parses the compose text, resolves
 * merge keys and filters the entries under services. A service is dropped when it has a non-empty
 * profiles sequence, a scale of "0" or deploy.replicas of "0".
 */
#include "engine/run/services_to_run.h"

#include "engine/compose/merge_keys.h"
#include "engine/compose/yaml_value.h"

namespace kv::engine {
namespace {

bool scaled_to_zero(const YamlValue* value)
{
    // Only scalar text exactly "0" counts, so "00" or a variable reference keeps the service in
    // the list.
    return value != nullptr && value->kind == YamlValue::Kind::Scalar && value->text == "0";
}

bool started_by_up(const YamlValue& service)
{
    // An empty profiles sequence acts like none, so the service still starts.
    const YamlValue* profiles = yaml_lookup(service, "profiles");
    if (profiles != nullptr && profiles->kind == YamlValue::Kind::Sequence && !profiles->items.empty())
        return false;
    if (scaled_to_zero(yaml_lookup(service, "scale")))
        return false;
    const YamlValue* deploy = yaml_lookup(service, "deploy");
    return deploy == nullptr || !scaled_to_zero(yaml_lookup(*deploy, "replicas"));
}

}

std::vector<std::string> services_to_run(std::string_view compose_yaml)
{
    auto parsed = parse_yaml_value(compose_yaml);
    if (!parsed)
        return {};
    // Merge keys are resolved first, so profiles or scale inherited through an anchor are judged
    // too.
    YamlValue root = apply_merge_keys(*parsed);
    const YamlValue* services = yaml_lookup(root, "services");
    if (services == nullptr || services->kind != YamlValue::Kind::Mapping)
        return {};
    std::vector<std::string> names;
    for (const YamlEntry& entry : services->entries) {
        // Keys that are not text, or are empty, are skipped.
        const std::string* name = yaml_text(entry.key);
        if (name != nullptr && !name->empty() && started_by_up(entry.value))
            names.push_back(*name);
    }
    return names;
}

}
