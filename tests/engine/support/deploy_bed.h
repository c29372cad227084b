#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "engine/ssh/session.h"
#include "records/types.h"

namespace kv::testing {

// Settings for the bed's sshd with the test account's key.
records::SshRuntime bed_ssh_settings();

// An authenticated session to the bed's sshd (HOME must be a temporary one).
engine::SshSession bed_session();

// Output of a local program run with an argument list; the error names the exit status and
// carries stderr.
Result<std::string> run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment = {});

// /usr/bin/docker against the bed's server or local engine.
Result<std::string> server_docker(const std::vector<std::string>& arguments);
Result<std::string> local_docker(const std::vector<std::string>& arguments);

// Runs one command on the bed's server over a fresh session and gives its stdout.
std::string remote_stdout(std::string_view command);

// Makes the engine's local docker the bed's client (with the real compose and buildx plugins)
// against the bed's local engine: the login search path's fake directory gets a docker that
// runs it, and DOCKER_HOST is set.
void use_bed_docker_locally();

// Whether any process runs with exactly these leading arguments.
bool process_running(const std::vector<std::string>& leading_arguments);

}
