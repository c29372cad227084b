#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/local/process.h"
#include "engine/run/deploy_state.h"
#include "engine/run/event_sink.h"
#include "engine/run/events.h"
#include "records/types.h"

namespace kv::engine {

// One local build: the log line that announces it and the docker process that runs it.
struct BuildProcess {
    std::string log_line;
    ProcessSpec spec;
};

// docker buildx when there is any build argument, any secret or a platform that is not
// blank, else "docker compose -f {compose file} build {service}" (the file's absolute path, or
// "./{name}" for a relative one), both run in the compose directory, which compose then takes
// as the project directory. Paths are relative to the compose directory, the Dockerfile to
// the context; search_path becomes the process's PATH.
BuildProcess plan_build(std::string_view compose_path, const std::optional<records::BuildOptions>& options,
    const records::ImageInfo& image, std::string_view search_path);

// Builds each entry in order with docker, forwarding its output lines as log chunks, and
// records the running docker's id in the state for deploy_cancel. Looks at the cancel flag
// before each entry, while the login shells run, while a build runs (a build still running a
// short grace after the cancel is killed with its whole process group) and after each build.
// Every error has the step "build".
StepResult build_images(EventSink& sink, DeployState& state, std::string_view compose_path,
    const std::optional<records::BuildOptions>& options, std::span<const records::ImageInfo> build_list);

}
