/*
 * ScopedEnv records a variable's value or absence before setting it, and its destructor puts
 * exactly that back.
 */
#include "support/environment.h"

#include <cstdlib>

namespace kv::testing {

namespace {

std::optional<std::string> current(const std::string& name)
{
    // Copied at once, since a later setenv may invalidate the pointer getenv returned.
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

}
