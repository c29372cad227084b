#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kv::shell::updater {

// A semantic version (major.minor.patch, an optional pre-release after "-" and optional build
// metadata after "+"), ordered by semantic-version precedence: build metadata plays no part,
// and a pre-release comes before its release.
struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> pre_release; // the dot-separated identifiers
    std::string build;

    friend std::strong_ordering operator<=>(const Version& left, const Version& right);
    // Equal precedence, so versions that differ only in build metadata are equal.
    friend bool operator==(const Version& left, const Version& right)
    {
        return (left <=> right) == std::strong_ordering::equal;
    }
};

// Reads the text strictly; one leading "v" is accepted, as release tags often carry it.
Result<Version> parse_version(std::string_view text);

}
