/*
 * Derives a compose project name from a compose file path. compose_directory_name picks the
 * holding directory's name from a hand-split path. normalize_project_name filters that name to
 * lowercase a-z, 0-9, "_" and "-". usable_project_name falls back to "app" when nothing is left.
 * compose_project_name chains the three, and compose_directory gives the parent path.
 */
#include "engine/compose/project.h"

#include <filesystem>
#include <vector>

#include "base/unicode_case.h"
#include "base/utf8.h"

namespace kv::engine {

std::string compose_directory(std::string_view compose_path)
{
    std::string parent = std::filesystem::path(compose_path).parent_path().string();
    // std::filesystem gives an empty parent for a bare name such as "compose.yml", hence ".".
    return parent.empty() ? std::string(".") : parent;
}

std::optional<std::string> compose_directory_name(std::string_view compose_path)
{
    // Components as a path library sees them: empty ones and inner "." collapse, a leading
    // "." and a leading root stay as markers without a name.
    std::vector<std::string_view> components;
    if (compose_path.starts_with('/'))
        components.push_back("/");
    size_t start = 0;
    // The "<=" comparison lets the loop take the last component after the final slash. After a
    // trailing slash that component is empty and is dropped.
    while (start <= compose_path.size()) {
        size_t end = compose_path.find('/', start);
        if (end == std::string_view::npos)
            end = compose_path.size();
        std::string_view component = compose_path.substr(start, end - start);
        // For "./a/./b/c.yml" this keeps ".", "a", "b" and "c.yml", so the directory is "b". For
        // "c.yml" there is only one component, so there is no name.
        if (!component.empty() && (component != "." || (components.empty() && start == 0)))
            components.push_back(component);
        start = end + 1;
    }
    if (components.size() < 2)
        return std::nullopt;
    std::string_view directory = components[components.size() - 2];
    if (directory == "/" || directory == "." || directory == ".." || !base::is_valid_utf8(directory))
        return std::nullopt;
    return std::string(directory);
}

std::string normalize_project_name(std::string_view name)
{
    std::string lowered = base::unicode_lowercase(name);
    std::string normalized;
    // The loop walks bytes, so every byte of a multi-byte character fails the test and the whole
    // character is dropped.
    for (char character : lowered) {
        bool kept = (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9')
            || character == '_' || character == '-';
        // The leading check is made on the filtered output: "-_Web" becomes "web", while "__"
        // becomes empty.
        if (kept && !(normalized.empty() && (character == '_' || character == '-')))
            normalized.push_back(character);
    }
    return normalized;
}

std::string usable_project_name(std::string_view name)
{
    std::string normalized = normalize_project_name(name);
    return normalized.empty() ? std::string("app") : normalized;
}

std::string compose_project_name(std::string_view compose_path)
{
    auto directory = compose_directory_name(compose_path);
    return usable_project_name(directory ? std::string_view(*directory) : std::string_view());
}

}
