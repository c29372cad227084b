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

// A name as compose v2 makes a project name of a folder's: lower-cased (Unicode), every
// character but a-z, 0-9, "_" and "-" dropped, then leading "_" and "-" dropped. May be empty.
std::string normalize_project_name(std::string_view name);

// A project name compose v2 accepts: normalize_project_name of the name, "app" when nothing of
// it is left (compose refuses an empty name). Also for names recorded before normalisation.
std::string usable_project_name(std::string_view name);

// The compose project name of a run: usable_project_name of the holding directory's name, "app"
// when the path has no such name.
std::string compose_project_name(std::string_view compose_path);

}
