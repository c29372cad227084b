#pragma once

#include <string>

namespace kv::testing {

// Scripts for a `docker` first on the bed's remote PATH (FakeCommand in KV_SSH_FAKE_BIN) that
// turn the bed's server into an older one. Every command they do not answer goes to the bed's
// real client.

// A server whose docker has no compose v2 plugin: `docker compose …` gets the real client's own
// answer to a command it does not know. A server with only docker-compose 1.x is the same to
// the app, which never calls docker-compose.
std::string docker_without_compose_script();

// A server whose `docker compose` answers but, like docker-compose 1.x behind the docker
// command, refuses `ps --format json` with the usage of its ps.
std::string compose_without_json_format_script();

}
