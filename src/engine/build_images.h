#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/deploy_state.h"
#include "engine/event_sink.h"
#include "engine/events.h"
#include "engine/process.h"
#include "records/types.h"

namespace kv::engine {

// The directory that holds the compose file: the path without its last component, "." when
// it has none.
std::string compose_directory(std::string_view compose_path);

// base and relative with one "/" between them (none added when base already ends in one),
// not normalised; a relative path that is absolute replaces base.
std::string join_path(std::string_view base, std::string_view relative);

// One local build: the log line that announces it and the docker process that runs it.
struct BuildProcess {
    std::string log_line;
    ProcessSpec spec;
};

// docker buildx when there is any build argument, any secret or a platform that is not
// blank, else docker compose. Paths are relative to the compose directory, the Dockerfile
// to the context; search_path becomes the process's PATH.
BuildProcess plan_build(std::string_view compose_path, const std::optional<records::BuildOptions>& options,
    const records::ImageInfo& image, std::string_view search_path);

// Builds each entry in order with docker, forwarding its output lines as log chunks, and
// records the running docker's id in the state for deploy_cancel. Looks at the cancel flag
// before each entry and after each build. Every error has the step "build".
std::expected<void, StepError> build_images(EventSink& sink, DeployState& state, std::string_view compose_path,
    const std::optional<records::BuildOptions>& options, std::span<const records::ImageInfo> build_list);

}
