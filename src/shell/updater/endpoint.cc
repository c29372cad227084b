/*
 * Fills an update URL template with this build's target, architecture and version, and names the
 * build's target and architecture at compile time.
 */
#include "shell/updater/endpoint.h"

#include <array>
#include <utility>

namespace kv::shell::updater {

std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values)
{
    const std::array<std::pair<std::string_view, std::string_view>, 3> slots = {{
        {"{{target}}", values.target},
        {"{{arch}}", values.arch},
        {"{{current_version}}", values.current_version},
    }};
    std::string out;
    while (!endpoint.empty()) {
        bool replaced = false;
        // A slot is tried only at the current position. For example, "{{arch}}/{{x}}" with arch
        // "x86_64" gives "x86_64/{{x}}": unknown slots are copied as they stand, and inserted
        // values are not scanned again.
        for (auto [slot, value] : slots) {
            if (endpoint.starts_with(slot)) {
                out += value;
                endpoint.remove_prefix(slot.size());
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out += endpoint.front();
            endpoint.remove_prefix(1);
        }
    }
    return out;
}

std::string_view build_target()
{
    return "linux";
}

std::string_view build_arch()
{
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
#error "an update target for this processor is not defined"
#endif
}

}
