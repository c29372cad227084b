#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace kv::engine {

// A compose text written for upload into the system's temporary directory as
// "{prefix}{unix millis}-{random}.yml". The file may hold secrets and the directory is shared,
// so it is created exclusively (an existing file or link under the name is never followed or
// reused) and readable by the owner only. Removed, ignoring errors, when the object goes.
class TempComposeFile {
public:
    // The error is the operating system's text.
    static Result<TempComposeFile> create(std::string_view prefix, std::string_view text);

    TempComposeFile(TempComposeFile&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempComposeFile& operator=(TempComposeFile&&) = delete;
    TempComposeFile(const TempComposeFile&) = delete;
    TempComposeFile& operator=(const TempComposeFile&) = delete;
    ~TempComposeFile() { remove(); }

    const std::filesystem::path& path() const { return path_; }
    void remove() noexcept;

private:
    explicit TempComposeFile(std::filesystem::path path) : path_(std::move(path)) { }
    std::filesystem::path path_;
};

}
