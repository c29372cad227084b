#include "shell/process_facility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fmt/core.h>
#include <unistd.h>

#include "json/value.h"

namespace kv::shell {

ProcessFacility::ProcessFacility(
    std::string program, std::vector<std::string> arguments, std::function<void()> exit_hooks)
    : program_(std::move(program))
    , arguments_(std::move(arguments))
    , exit_hooks_(std::move(exit_hooks))
{
}

void ProcessFacility::call(std::string_view command, Request request)
{
    if (command == "exit") {
        int code = 0;
        if (auto args = json::parse_value(request.payload_json)) {
            const json::Value* value = args->find("code");
            if (value != nullptr && value->kind == json::Kind::number)
                code = std::atoi(value->text.c_str());
        }
        exit_hooks_();
        std::fflush(nullptr);
        _exit(code);
    }
    if (command == "restart") {
        exit_hooks_();
        std::fflush(nullptr);
        std::vector<char*> argv;
        for (std::string& argument : arguments_)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(program_.c_str(), argv.data());
        request.reply->reject(fmt::format("cannot restart: {} (os error {})", std::strerror(errno), errno));
        return;
    }
    reject_unknown_command(request);
}

}
