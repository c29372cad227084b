#pragma once

#include <string>
#include <string_view>

namespace kv::shell::updater {

// What an update endpoint may ask about the running program.
struct EndpointValues {
    std::string_view target;          // the operating system, "linux" on this platform
    std::string_view arch;            // the processor architecture, "x86_64" for instance
    std::string_view current_version; // the running version
};

// The endpoint template with every "{{target}}", "{{arch}}" and "{{current_version}}" replaced.
// The values are the program's own (no user input), so nothing is escaped.
std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values);

// This build's values: its operating system and processor architecture.
std::string_view build_target();
std::string_view build_arch();

}
