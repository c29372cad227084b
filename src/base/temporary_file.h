#pragma once

#include <filesystem>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace kv::base {

// A file of its own under a fresh name, "{prefix}{16 random hex digits}{suffix}" in a directory.
// It is created exclusively with O_NOFOLLOW and mode 0600 (before the umask), so an existing
// file or link under the name is never followed or reused, and a shared directory gives no
// other user a way in. Until it is committed the file belongs to the object: dropping it, or
// remove(), unlinks it, ignoring errors. Not thread-safe.
class TemporaryFile {
public:
    // The error is os_error_text of the failure; a taken name is retried with another.
    static Result<TemporaryFile> create(
        const std::filesystem::path& directory, std::string_view prefix, std::string_view suffix);

    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { remove(); }

    // Empty once the file is committed or removed.
    const std::filesystem::path& path() const { return path_; }
    int descriptor() const { return file_.get(); }

    // Writes all of text at the current offset.
    Status write(std::string_view text);
    // Closes the file and renames it over target, which then owns the content; on failure the
    // file is still the object's. The error is os_error_text of the failure.
    Status commit(const std::filesystem::path& target);
    // Closes and unlinks the file now.
    void remove() noexcept;

private:
    TemporaryFile(std::filesystem::path path, FileDescriptor file);

    std::filesystem::path path_;
    FileDescriptor file_;
};

}
