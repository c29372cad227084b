/*
 * Lists the parsing-suite files whose names start with a prefix, found relative to KV_SOURCE_DIR.
 * An absent directory gives an empty list.
 */
#include "support/json_suite.h"

#include <algorithm>

namespace kv::testing {

namespace fs = std::filesystem;

std::vector<fs::path> json_suite_files(std::string_view prefix)
{
    fs::path dir = fs::path(KV_SOURCE_DIR) / "../shared/testdata/jsontestsuite/test_parsing";
    std::vector<fs::path> files;
    if (!fs::is_directory(dir))
        return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(prefix))
            files.push_back(entry.path());
    // Directory iteration order is unspecified, so sorting keeps test order and failure output
    // stable.
    std::sort(files.begin(), files.end());
    return files;
}

}
