#pragma once

// Export of all records into one settings file and import that replaces them. The deploy
// history is never part of it.

#include <string>

#include "base/result.h"

namespace kv::records {

inline constexpr uint32_t settings_format_version = 1;

Status settings_export(const std::string& path);
Status settings_import(const std::string& path);

}
