#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kv::testing {

// Replaces the file's content with text, making its folder first when it is missing.
void write_text_file(const std::filesystem::path& path, std::string_view text);

// The file's bytes; empty when it cannot be read.
std::string read_text_file(const std::filesystem::path& path);

}
