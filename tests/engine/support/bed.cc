#include "support/bed.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kv::testing {

std::string bed_var(std::string_view name)
{
    const char* value = std::getenv(std::string(name).c_str());
    return value == nullptr ? std::string() : std::string(value);
}

std::string missing_bed_vars(std::initializer_list<std::string_view> names)
{
    std::string missing;
    for (std::string_view name : names) {
        if (!bed_var(name).empty())
            continue;
        if (!missing.empty())
            missing.push_back(' ');
        missing.append(name);
    }
    return missing;
}

bool running_in_ci()
{
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

namespace {

std::optional<std::string> current(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

void put(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name))
    , previous_(current(name_))
{
    put(name_, value);
}

ScopedEnv::~ScopedEnv()
{
    put(name_, previous_);
}

TemporaryHome::TemporaryHome()
    : previous_(current("HOME"))
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kv-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    put("HOME", path_.string());
}

TemporaryHome::~TemporaryHome()
{
    put("HOME", previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

FakeCommand::FakeCommand(const std::filesystem::path& directory, std::string_view name, std::string_view script)
    : path_(directory / name)
{
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << script;
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
}

FakeCommand::~FakeCommand()
{
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}
