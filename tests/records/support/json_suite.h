#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kv::testing {

// Every JSONTestSuite file whose name starts with prefix; empty when the suite is absent.
std::vector<std::filesystem::path> json_suite_files(std::string_view prefix);

}
