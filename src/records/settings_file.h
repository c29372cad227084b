#pragma once

// Export of all records into one settings file and import that replaces them. The deploy
// history is never part of it.

#include <string>

#include "base/result.h"

namespace kv::records {

inline constexpr uint32_t settings_format_version = 1;
// A settings file holds the four record files; this is far above what they hold.
inline constexpr size_t settings_file_limit = size_t(64) << 20;

Status settings_export(const std::string& path);
Status settings_import(const std::string& path);

}
