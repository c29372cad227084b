/*
 * Reads test-bed settings from the environment: an unset variable reads as empty, missing_bed_vars
 * lists those whose value is empty in the order given, and CI counts only when non-empty.
 */
#include "support/bed.h"

#include <cstdlib>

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

}
