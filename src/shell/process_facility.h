#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/facility.h"

namespace kv::shell {

// The "process" facility: exit with a code, or restart the program file with the arguments of
// this start. Both run the exit hooks first (the single-instance socket goes away). The
// program file is named by its path, so that a restart after an update runs the new program.
class ProcessFacility : public Facility {
public:
    ProcessFacility(std::string program, std::vector<std::string> arguments, std::function<void()> exit_hooks);
    std::string_view name() const override { return "process"; }
    void call(std::string_view command, Request request) override;

private:
    std::string program_;
    std::vector<std::string> arguments_;
    std::function<void()> exit_hooks_;
};

}
