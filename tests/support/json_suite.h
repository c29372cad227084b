#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace kv::testing {

// Every JSONTestSuite parsing file whose name starts with prefix, sorted. The suite sits in the
// shared folder beside the checkout (CI lays it there too); a missing suite fails the calling
// test rather than letting it pass on no files. KV_JSON_TEST_SUITE_DIR names another place.
std::vector<std::filesystem::path> json_suite_files(std::string_view prefix);

}
