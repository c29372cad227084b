/*
 * Parses semantic version text into a Version and orders versions by precedence. parse_version
 * peels off the build metadata after the first "+", then the pre-release after the first "-", then
 * reads the three numeric core parts. operator<=> compares the core, then the pre-release
 * identifiers one by one.
 */
#include "shell/updater/version.h"

#include <algorithm>
#include <fmt/core.h>
#include <tuple>

namespace kv::shell::updater {

namespace {

bool is_digits(std::string_view text)
{
    return !text.empty()
        && std::ranges::all_of(
            text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text)
{
    return !text.empty()
        && std::ranges::all_of(
            text,
            [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
            });
}

// A numeric part: digits without a leading zero, within 64 bits.
bool read_number(std::string_view text, uint64_t& out)
{
    if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
        return false;
    uint64_t value = 0;
    for (char c : text) {
        uint64_t digit = uint64_t(c - '0');
        // Stops before overflow: 18446744073709551615 is read, but the same digits ending in 6 are
        // rejected.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    out = value;
    return true;
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        size_t end = text.find(separator, start);
        // Empty parts are kept, so "1..2" gives "1", "", "2" and the empty part later fails
        // validation. For the last part end is npos, and substr takes the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

// Numeric identifiers sort below alphanumeric ones, and among themselves by value. "9" < "10" by
// length, "1" < "alpha", and "alpha" < "beta" by byte order.
std::strong_ordering compare_identifiers(const std::string& left, const std::string& right)
{
    bool left_numeric = is_digits(left);
    bool right_numeric = is_digits(right);
    if (left_numeric && right_numeric) {
        // Numeric identifiers have no leading zeros, so the longer one is the larger.
        if (left.size() != right.size())
            return left.size() <=> right.size();
        return left.compare(right) <=> 0;
    }
    if (left_numeric != right_numeric)
        return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return left.compare(right) <=> 0;
}

}

std::strong_ordering operator<=>(const Version& left, const Version& right)
{
    if (auto order = std::tie(left.major, left.minor, left.patch) <=> std::tie(right.major, right.minor, right.patch);
        order != 0)
        return order;
    // When either side lacks a pre-release, the side without one is greater, because true compares
    // above false: 1.0.0-rc.1 < 1.0.0.
    if (left.pre_release.empty() || right.pre_release.empty())
        return left.pre_release.empty() <=> right.pre_release.empty();
    size_t common = std::min(left.pre_release.size(), right.pre_release.size());
    for (size_t index = 0; index < common; ++index)
        if (auto order = compare_identifiers(left.pre_release[index], right.pre_release[index]); order != 0)
            return order;
    // After an equal common prefix, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    return left.pre_release.size() <=> right.pre_release.size();
}

Result<Version> parse_version(std::string_view text)
{
    auto invalid = [&] { return fail(fmt::format("`{}` is not a semantic version", text)); };
    std::string_view rest = text;
    if (rest.starts_with('v'))
        rest.remove_prefix(1);
    Version version;
    // Build identifiers may have leading zeros, unlike pre-release ones, and they are kept only as
    // text.
    if (size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        auto parts = split(version.build, '.');
        if (!std::ranges::all_of(parts, is_identifier))
            return invalid();
        rest = rest.substr(0, plus);
    }
    // The pre-release starts at the first "-", so any later dashes belong to identifiers:
    // "1.2.3-rc-1" has the single identifier "rc-1".
    if (size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (std::string_view part : split(rest.substr(dash + 1), '.')) {
            bool leading_zero = is_digits(part) && part.size() > 1 && part.front() == '0';
            if (!is_identifier(part) || leading_zero)
                return invalid();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    // "v1.2.3-rc.1+exp.5" leaves "1.2.3" here, with pre-release "rc", "1" and build "exp.5".
    auto core = split(rest, '.');
    if (core.size() != 3 || !read_number(core[0], version.major) || !read_number(core[1], version.minor)
        || !read_number(core[2], version.patch))
        return invalid();
    return version;
}

}
