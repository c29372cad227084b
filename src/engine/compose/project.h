#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::engine {

// The directory that holds the compose file: the path without its last component, "." when
// it has none.
std::string compose_directory(std::string_view compose_path);

// The last component of the directory that holds the compose file, as written; nothing when
// the path has no directory part, the directory has no name of its own (the root, "." or
// "..") or the name is not valid UTF-8. "." components inside the path are skipped.
std::optional<std::string> compose_directory_name(std::string_view compose_path);

// The compose project name of a run: the holding directory's name lower-cased, "app" when
// there is none. Nothing else in the name is changed.
std::string compose_project_name(std::string_view compose_path);

}
