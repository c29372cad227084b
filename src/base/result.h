#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// The value of a fallible expression (nothing for a Status), or an early return of its error
// from the enclosing function, whose error type must take it. The expression is evaluated once
// and must not name a variable (its value is moved out). A statement expression, which GCC
// and Clang both accept.
#define TRY(expression)                                                                              \
    ({                                                                                               \
        static_assert(!std::is_lvalue_reference_v<decltype((expression))>, "TRY takes a temporary"); \
        auto&& kv_try_result = (expression);                                                         \
        if (!kv_try_result) [[unlikely]]                                                             \
            return std::unexpected(std::move(kv_try_result).error());                                \
        std::move(kv_try_result).value();                                                            \
    })
