/*
 * Helpers that reach the test bed named by the bed variables: SSH settings and sessions to its
 * server, local programs such as docker run with captured output, and a scan of /proc for running
 * processes. The program runners return errors as Result, while the session helpers throw
 * runtime_error.
 */
#include "support/deploy_bed.h"

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/local/process.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "support/bed.h"
#include "support/run_events.h"
#include "support/text_file.h"

namespace kv::testing {

records::SshRuntime bed_ssh_settings()
{
    records::SshRuntime settings;
    settings.host = bed_var("KV_SSH_HOST");
    // std::stoi throws when KV_SSH_PORT is unset, and so empty, or not numeric, so the bed
    // variables must be present.
    settings.port = static_cast<uint16_t>(std::stoi(bed_var("KV_SSH_PORT")));
    settings.username = bed_var("KV_SSH_USER");
    settings.private_key_path = bed_var("KV_SSH_KEY");
    settings.auth_method = "key";
    return settings;
}

engine::SshSession bed_session()
{
    auto session = engine::connect_ssh(bed_ssh_settings());
    if (!session)
        throw std::runtime_error("bed session: " + session.error());
    return std::move(*session);
}

Result<std::string> run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment)
{
    engine::ProcessSpec spec;
    spec.program = program;
    spec.arguments = arguments;
    spec.environment_overrides = environment;
    // A null stdin gives the program end of input at once instead of leaving it waiting.
    spec.stdin_mode = engine::Stdio::Null;
    spec.stdout_mode = engine::Stdio::Pipe;
    spec.stderr_mode = engine::Stdio::Pipe;
    auto child = engine::ChildProcess::spawn(spec);
    if (!child)
        return fail(child.error());
    auto errors = child->take_stderr();
    // Drain stderr beside stdout so neither pipe can fill up and stall the program.
    std::string error_text;
    std::thread error_reader([&] { error_text = errors->read_to_end().value_or(""); });
    auto output = child->take_stdout()->read_to_end();
    error_reader.join();
    // wait comes only after both pipes have been read to the end.
    auto status = child->wait();
    if (!status)
        return fail(status.error());
    // A nonzero exit becomes an error with the code, or -1, and the captured stderr; stdout is
    // dropped then.
    if (!status->success())
        return fail(fmt::format("{} exited with {}: {}", program, status->code_or_minus_one(), error_text));
    // A failed stdout read gives empty text, not an error.
    return output.value_or("");
}

Result<std::string> server_docker(const std::vector<std::string>& arguments)
{
    // The DOCKER_HOST override alone decides which engine the same client binary talks to.
    return run_program("/usr/bin/docker", arguments, {{"DOCKER_HOST", bed_var("KV_SERVER_DOCKER_HOST")}});
}

Result<std::string> local_docker(const std::vector<std::string>& arguments)
{
    return run_program("/usr/bin/docker", arguments, {{"DOCKER_HOST", bed_var("KV_LOCAL_DOCKER_HOST")}});
}

std::string remote_stdout(std::string_view command)
{
    // Each call opens a new session, which is dropped when the function returns.
    engine::SshSession session = bed_session();
    auto output = engine::exec_remote(session, command);
    if (!output)
        throw std::runtime_error("remote command: " + output.error());
    return output->stdout_text;
}

void use_bed_docker_locally()
{
    // The fake docker execs the bed's binary, passing all its arguments on as given; setenv
    // replaces any DOCKER_HOST already set in this process.
    LocalFakeBin::get().install("docker", fmt::format("exec '{}/docker' \"$@\"\n", bed_var("KV_DOCKER_BIN")));
    ::setenv("DOCKER_HOST", bed_var("KV_LOCAL_DOCKER_HOST").c_str(), 1);
}

bool process_running(const std::vector<std::string>& leading_arguments)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // Only all-digit entries in /proc are processes; the rest are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // cmdline holds the arguments, each ended by a NUL; a trailing piece without one is
        // dropped, and an empty cmdline gives no arguments.
        std::string cmdline = read_text_file(entry.path() / "cmdline");
        std::vector<std::string> arguments;
        size_t start = 0;
        for (size_t end; (end = cmdline.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(cmdline.substr(start, end - start));
        if (arguments.size() < leading_arguments.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < leading_arguments.size() && same; ++i) {
            // For the first argument only the file name is compared, so "/usr/bin/sleep" matches
            // "sleep"; later arguments must match exactly.
            std::string have = i == 0 ? std::filesystem::path(arguments[0]).filename().string() : arguments[i];
            same = have == leading_arguments[i];
        }
        // An empty leading list matches the first process found.
        if (same)
            return true;
    }
    return false;
}

}
