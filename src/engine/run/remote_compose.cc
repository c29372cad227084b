#include "engine/run/remote_compose.h"

#include <fmt/format.h>

namespace kv::engine {

// Plain formatting: prefix and words go in as given, unquoted and unchecked.
std::string remote_compose_command(std::string_view prefix, std::string_view words)
{
    return fmt::format("{} docker compose -f docker-compose.yml {}", prefix, words);
}

}
