/*
 * Implements the "process" facility with exit and restart. Both commands run the exit hooks and
 * flush every C stream before the process goes away. exit ends the process at once with the code
 * read from the payload. restart replaces the process image with the stored program path and the
 * stored argument list.
 */
#include "shell/process_facility.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fmt/core.h>
#include <unistd.h>

#include "base/os_error.h"

namespace kv::shell {

namespace {

// A code that is absent, not a number or not JSON exits with 0.
int exit_code(const FacilityCall& call)
{
    // A payload that is not JSON leaves the code at 0. The code is read from the number's text, so
    // "3" gives 3 and "2.5" gives 2.
    auto payload = call.payload();
    const json::Value* value = payload ? (*payload)->find("code") : nullptr;
    return value != nullptr && value->kind == json::Kind::Number ? std::atoi(value->text.c_str()) : 0;
}

}

ProcessFacility::ProcessFacility(
    std::string program, std::vector<std::string> arguments, std::function<void()> exit_hooks)
    : program_(std::move(program))
    , arguments_(std::move(arguments))
    , exit_hooks_(std::move(exit_hooks))
{
}

void ProcessFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<ProcessFacility> table[] = {
        {"exit", [](ProcessFacility& process, FacilityCall& call) -> Status {
             int code = exit_code(call);
             process.exit_hooks_();
             // fflush with a null stream flushes every open output stream, because _exit below
             // does not.
             std::fflush(nullptr);
             // _exit skips atexit handlers and static destructors, and it never returns, so the
             // request is never answered.
             _exit(code);
         }},
        {"restart", [](ProcessFacility& process, FacilityCall&) -> Status {
             process.exit_hooks_();
             std::fflush(nullptr);
             // execv needs mutable char pointers ending in a null, so they point into the stored
             // argument strings.
             std::vector<char*> argv;
             for (std::string& argument : process.arguments_)
                 argv.push_back(argument.data());
             argv.push_back(nullptr);
             execv(process.program_.c_str(), argv.data());
             // execv returns only when it fails, so errno explains why, and the request is
             // rejected with that reason.
             return fail(fmt::format("cannot restart: {}", base::os_error_text(errno)));
         }},
    };
    run_facility_command<ProcessFacility>(*this, table, FacilityCall(command, std::move(request)));
}

}
