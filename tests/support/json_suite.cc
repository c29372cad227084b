#include "support/json_suite.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace kv::testing {

namespace fs = std::filesystem;

// Collects the suite files whose names start with prefix, sorted by path so the order is the same
// on every run.
std::vector<fs::path> json_suite_files(std::string_view prefix)
{
    const fs::path dir = KV_JSON_TEST_SUITE_DIR;
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) {
        // ADD_FAILURE marks the running test failed but lets it continue; the empty list means
        // callers loop over nothing and still fail.
        ADD_FAILURE() << "no JSONTestSuite at " << dir << " (configure with -DKV_JSON_TEST_SUITE_DIR=...)";
        return files;
    }
    // Only the top level is scanned, and prefix is matched against the file name, not the whole
    // path.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}
