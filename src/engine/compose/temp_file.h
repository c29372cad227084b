#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "base/temporary_file.h"

namespace kv::engine {

// A compose text written for upload into the system's temporary directory as
// "{prefix}{unix millis}-{random}.yml". The file may hold secrets and the directory is shared,
// so it is a base::TemporaryFile: created exclusively, readable by the owner only and removed,
// ignoring errors, when the object goes.
class TempComposeFile {
public:
    // The error is the operating system's text.
    static Result<TempComposeFile> create(std::string_view prefix, std::string_view text);

    const std::filesystem::path& path() const { return file_.path(); }
    // Open for reading and writing, at the end of the text.
    int descriptor() const { return file_.descriptor(); }
    void remove() noexcept { file_.remove(); }

private:
    explicit TempComposeFile(base::TemporaryFile file)
        : file_(std::move(file))
    {
    }
    base::TemporaryFile file_;
};

}
