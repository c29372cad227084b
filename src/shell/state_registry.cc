/*
 * Registers shared values keyed by their runtime type and refuses a second value for a type it
 * already holds.
 */
#include "shell/state_registry.h"

#include <cstdlib>
#include <cxxabi.h>
#include <fmt/core.h>

namespace kv::shell {

namespace {

std::string readable_name(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : type.name();
    std::free(demangled);
    return name;
}

}

std::expected<void, std::string> StateRegistry::insert(const std::type_info& type,
                                                       std::shared_ptr<void> value) {
    std::lock_guard guard(lock_);
    // emplace keeps the existing entry and reports false for a duplicate, so an earlier
    // registration is never replaced.
    if (!values_.emplace(type, std::move(value)).second) {
        return std::unexpected(
            fmt::format("state for type '{}' is already being managed", readable_name(type)));
    }
    return {};
}

}
