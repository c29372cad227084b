#pragma once

#include <string>
#include <string_view>

namespace kv::engine {

// "{prefix} docker compose -f docker-compose.yml {words}". Every compose command on the server
// names the uploaded file: without it compose would prefer a compose.yaml left in the remote
// directory and merge in an override file there.
std::string remote_compose_command(std::string_view prefix, std::string_view words);

}
