/*
 * Creates a uniquely named file in a directory and removes it when its owner goes. On commit it
 * flushes the file, renames it over a target and flushes the directory.
 */
#include "shell/updater/temporary_file.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/core.h>
#include <string>
#include <unistd.h>
#include <utility>

#include "base/file.h"

namespace kv::shell::updater {

Result<TemporaryFile> TemporaryFile::create(const std::filesystem::path& directory, std::string_view prefix)
{
    std::string name = (directory / fmt::format("{}XXXXXX", prefix)).string();
    // mkostemp replaces the trailing XXXXXX of name in place, so name then holds the created path.
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(fmt::format("cannot create a file in {}: {}", directory.string(), base::os_error_text(errno)));
    return TemporaryFile(fd, name);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
{
    // The moved-from object is left with no descriptor and no path, so its destructor neither
    // closes nor unlinks anything.
    other.path_.clear();
}

TemporaryFile::~TemporaryFile()
{
    if (fd_ >= 0)
        close(fd_);
    if (!path_.empty())
        unlink(path_.c_str());
}

Status TemporaryFile::commit(const std::filesystem::path& target)
{
    if (fsync(fd_) != 0)
        return fail(fmt::format("cannot write {}: {}", path_.string(), base::os_error_text(errno)));
    int closed = close(fd_);
    // The descriptor is forgotten whether close succeeded or not, so the destructor never closes
    // it a second time.
    fd_ = -1;
    if (closed != 0)
        return fail(fmt::format("cannot write {}: {}", path_.string(), base::os_error_text(errno)));
    if (rename(path_.c_str(), target.c_str()) != 0)
        return fail(fmt::format("cannot replace {}: {}", target.string(), base::os_error_text(errno)));
    // The path is cleared only after a successful rename. A failed rename leaves it for the
    // destructor to unlink.
    path_.clear();
    int directory = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        // This flush is best effort: a directory that cannot be opened or flushed does not fail
        // the commit.
        fsync(directory);
        close(directory);
    }
    return {};
}

}
