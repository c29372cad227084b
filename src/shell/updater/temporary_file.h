#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace kv::shell::updater {

// A new, private (0600) file in a given directory, removed when the object goes unless it was
// renamed into place with commit(). Not thread-safe.
class TemporaryFile {
public:
    static Result<TemporaryFile> create(const std::filesystem::path& directory, std::string_view prefix);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile();

    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }

    // Flushes the file to disk, closes it and renames it over target; the file is then no
    // longer removed. The directory entry is flushed too, so the rename survives a crash.
    Status commit(const std::filesystem::path& target);

private:
    TemporaryFile(int fd, std::filesystem::path path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }

    int fd_ = -1;
    std::filesystem::path path_;
};

}
