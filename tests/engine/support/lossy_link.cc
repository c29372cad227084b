/*
 * Drives the bed's lossy-link shell script by action name: start, stop, blackhole and kill-server.
 * start parses the host and port the script prints, and settings() points the bed's SSH settings
 * at them.
 */
#include "support/lossy_link.h"

#include <filesystem>
#include <sstream>

#include "support/deploy_bed.h"

namespace kv::testing {

Result<std::string> LossyLink::run(const std::string& action) const
{
    // Each action is one bash run of the script with the action as its only argument; the printed
    // output is the result.
    return run_program("bash", {script_, action});
}

// The script sits in the source tree beside this file: tests/bed next to tests/engine/support.
LossyLink::LossyLink()
    : script_(std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "bed" / "lossy_link.sh")
{
}

LossyLink::~LossyLink()
{
    // stop runs only if start was attempted, and its failure is ignored because a destructor
    // cannot report it.
    if (started_)
        (void)run("stop");
}

Status LossyLink::start()
{
    // started_ is set before the script runs, so a start that fails part way is still stopped in
    // the destructor.
    started_ = true;
    auto printed = run("start");
    if (!printed)
        return fail(printed.error());
    std::istringstream fields(*printed);
    int port = 0;
    fields >> host_ >> port;
    port_ = static_cast<std::uint16_t>(port);
    if (host_.empty() || port_ == 0)
        return fail("lossy link printed no address: " + *printed);
    return {};
}

Status LossyLink::blackhole() const
{
    auto done = run("blackhole");
    if (!done)
        return fail(done.error());
    return {};
}

Status LossyLink::kill_server() const
{
    auto done = run("kill-server");
    if (!done)
        return fail(done.error());
    return {};
}

records::SshRuntime LossyLink::settings() const
{
    records::SshRuntime settings = bed_ssh_settings();
    // Only host and port change; user, key and the bed's other settings stay as bed_ssh_settings
    // gives them.
    settings.host = host_;
    settings.port = port_;
    return settings;
}

}
