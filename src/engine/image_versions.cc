/*
 * Picks the versioned images to delete from a listing. A line counts as a version when the text
 * after its last dash, less an optional leading '+', parses as a decimal number. Versions are
 * ordered from the highest number down, and every line after the first kept_versions is returned,
 * trimmed, for removal. image_repository strips a trailing tag from a reference.
 */
#include "engine/image_versions.h"

#include <algorithm>

#include "base/trim.h"
#include "base/u128.h"
#include "engine/text_lines.h"

namespace kv::engine {

std::string_view image_repository(std::string_view image)
{
    size_t colon = image.rfind(':');
    if (colon == std::string_view::npos || image.substr(colon + 1).find('/') != std::string_view::npos)
        return image;
    return image.substr(0, colon);
}

std::optional<std::pair<base::u128, std::string>> parse_version_line(std::string_view line)
{
    std::string_view trimmed = base::trim_view(line);
    size_t dash = trimmed.rfind('-');
    // "app:kestravine-12" gives "12"; a line without a dash is read whole.
    std::string_view number = dash == std::string_view::npos ? trimmed : trimmed.substr(dash + 1);
    if (number.starts_with('+'))
        number.remove_prefix(1);
    auto value = base::parse_u128_decimal(number);
    if (!value)
        return std::nullopt;
    return std::pair{*value, std::string(trimmed)};
}

std::vector<std::string> versions_to_remove(std::string_view listing)
{
    std::vector<std::pair<base::u128, std::string>> versions;
    for (std::string_view line : split_lines(listing)) {
        if (auto version = parse_version_line(line))
            versions.push_back(std::move(*version));
    }
    // The stable sort keeps equal numbers in listing order. Lines that give no number were left
    // out above, so they are never returned.
    std::stable_sort(versions.begin(), versions.end(), [](const auto& left, const auto& right) { return left.first > right.first; });
    std::vector<std::string> lines;
    for (size_t index = kept_versions; index < versions.size(); ++index)
        lines.push_back(std::move(versions[index].second));
    return lines;
}

}
