#include "shell/app_facility.h"

#include "json/writer.h"

namespace kv::shell {

namespace {

std::string quoted(std::string_view text)
{
    std::string out;
    json::Writer(out, json::Layout::compact).string(text);
    return out;
}
}

AppFacility::AppFacility(Identity identity, std::string shell_version)
    : identity_(std::move(identity))
    , shell_version_(std::move(shell_version))
{
}

void AppFacility::call(std::string_view command, Request request)
{
    if (command == "version") {
        request.reply->resolve(quoted(identity_.version));
    } else if (command == "name") {
        request.reply->resolve(quoted(identity_.product_name));
    } else if (command == "identifier") {
        request.reply->resolve(quoted(identity_.identifier));
    } else if (command == "shell_version") {
        request.reply->resolve(quoted(shell_version_));
    } else {
        reject_unknown_command(request);
    }
}
}
