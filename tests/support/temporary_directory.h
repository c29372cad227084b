#pragma once

#include <filesystem>
#include <string_view>

namespace kv::testing {

// A fresh directory under the system's temporary directory, named prefix-XXXXXX; removed with
// everything in it when the object goes away (even after a test took its owner's rights).
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "kv-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}
