#pragma once

#include <expected>
#include <string>

namespace kv {

// Every fallible operation returns its value or the one message text the user sees.
template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message)
{
    return std::unexpected<std::string>(std::move(message));
}

}

// Early return for a fallible call inside a function returning Result/Status.
#define KV_TRY(expression)                                         \
    do {                                                           \
        if (auto kv_try_result = (expression); !kv_try_result)     \
            return std::unexpected(std::move(kv_try_result.error())); \
    } while (false)
