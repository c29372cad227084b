#include "shell/opener_facility.h"

#include <cctype>
#include <filesystem>
#include <fmt/core.h>

#include "json/value.h"

namespace kv::shell {

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

const std::string* text_arg(const json::Value& args, std::string_view key)
{
    const json::Value* value = args.find(key);
    return value != nullptr && value->kind == json::Kind::string ? &value->text : nullptr;
}

}

bool url_in_scope(std::string_view url, const std::vector<std::string>& scope)
{
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string normalised = lower(url.substr(0, colon)) + std::string(url.substr(colon));
    for (const std::string& pattern : scope) {
        std::string_view fixed = pattern;
        bool open_end = fixed.ends_with('*');
        if (open_end)
            fixed.remove_suffix(1);
        std::string prefix = lower(fixed);
        if (open_end ? normalised.starts_with(prefix) : normalised == prefix)
            return true;
    }
    return false;
}

OpenerFacility::OpenerFacility(std::shared_ptr<UriLauncher> launcher)
    : launcher_(std::move(launcher))
{
}

void OpenerFacility::set_scope(std::vector<std::string> scope)
{
    scope_ = std::move(scope);
}

void OpenerFacility::call(std::string_view command, Request request)
{
    auto args = json::parse_value(request.payload_json);
    if (!args) {
        request.reply->reject(fmt::format("invalid args for command {}: {}", request.name, args.error()));
        return;
    }
    if (command == "open_url") {
        const std::string* url = text_arg(*args, "url");
        if (url == nullptr) {
            request.reply->reject(
                "invalid args `url` for command `open_url`: command open_url missing required key url");
            return;
        }
        if (!url_in_scope(*url, scope_)) {
            request.reply->reject(fmt::format("Not allowed to open url {}", *url));
            return;
        }
        auto launched = launcher_->launch(*url);
        launched ? request.reply->resolve("null") : request.reply->reject(launched.error());
    } else if (command == "reveal_item_in_dir") {
        const std::string* path = text_arg(*args, "path");
        if (path == nullptr || !std::filesystem::path(*path).is_absolute()) {
            request.reply->reject("invalid args `path` for command `reveal_item_in_dir`: "
                                  "expected an absolute path");
            return;
        }
        auto launched = launcher_->open_folder(std::filesystem::path(*path).parent_path().string());
        launched ? request.reply->resolve("null") : request.reply->reject(launched.error());
    } else {
        reject_unknown_command(request);
    }
}

}
