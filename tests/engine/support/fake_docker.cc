/*
 * Helpers for tests against the SSH test bed. connect_to_bed opens a key-based session with
 * settings read from the bed's environment variables. FakeDocker writes a bash script named docker
 * into the bed's fake-bin directory. The script appends one line per call to a log in its state
 * directory and then runs the caller's body. calls() reads that log back.
 */
#include "support/fake_docker.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <sys/stat.h>

#include "engine/ssh/connect.h"
#include "support/bed.h"

namespace kv::testing {

Result<engine::SshSession> connect_to_bed()
{
    records::SshRuntime settings;
    settings.host = bed_var("KV_SSH_HOST");
    // std::stoi throws when KV_SSH_PORT does not begin with a number, so a bad environment fails
    // the test here rather than at connect time.
    settings.port = static_cast<uint16_t>(std::stoi(bed_var("KV_SSH_PORT")));
    settings.username = bed_var("KV_SSH_USER");
    settings.private_key_path = bed_var("KV_SSH_KEY");
    return engine::connect_ssh(engine::with_run_defaults(settings));
}

FakeDocker::FakeDocker(std::string_view body)
    : script_(std::filesystem::path(bed_var("KV_SSH_FAKE_BIN")) / "docker")
    , state_("kv-fake-docker")
{
    ::chmod(state().c_str(), 0777);
    // The temporary ofstream is destroyed at the end of this statement, which flushes and closes
    // the script before chmod. The body comes after the logging line, so every call is recorded
    // even if the body exits early.
    std::ofstream(script_) << fmt::format("#!/bin/bash\n"
                                          "STATE='{}'\n"
                                          "printf '%s|%s|%s\\n' \"$PWD\" \"$COMPOSE_PROJECT_NAME\" \"$*\" >> \"$STATE/calls\"\n"
                                          "{}\n",
        state().string(), body);
    ::chmod(script_.c_str(), 0755);
}

FakeDocker::~FakeDocker()
{
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when the script is already gone.
    std::filesystem::remove(script_, ignored);
}

std::vector<std::string> FakeDocker::calls() const
{
    // Until the script has run once there is no calls file; the stream then fails and an empty
    // vector comes back.
    std::ifstream in(state() / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}
