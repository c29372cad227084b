#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::engine {

// The services of a compose text that "docker compose up -d" starts, in document order: every
// service but those behind a profile and those scaled to zero replicas. Nothing for a text
// that does not parse or has no services mapping.
std::vector<std::string> services_to_run(std::string_view compose_yaml);

}
