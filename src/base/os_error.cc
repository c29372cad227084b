/*
 * Formats an errno value with its system description and number.
 */
#include "base/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace kv::base {

std::string os_error_text(int error_number)
{
    char buffer[256];
    // The returned pointer is used rather than buffer, because this form may return a static
    // string instead of filling buffer.
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", description, error_number);
}

}
