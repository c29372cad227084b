/*
 * Creates exclusive temporary files under random names, then either renames them over a target or
 * unlinks them. The object owns both the path and the descriptor until commit clears the path.
 * After that, remove only closes the descriptor, so the destructor leaves the committed file
 * alone.
 */
#include "base/temporary_file.h"

#include <cerrno>
#include <cstddef>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/os_error.h"
#include "base/random_bytes.h"
#include "base/write_all.h"

namespace kv::base {

namespace {

// Each attempt draws a new name; a taken one is either a collision or someone guessing.
constexpr int name_attempts = 16;

Result<std::string> random_hex()
{
    // Eight random bytes at two hex digits each give the 16-digit part of the name.
    std::byte bytes[8];
    TRY(random_bytes(bytes));
    std::string text;
    for (std::byte byte : bytes)
        text += fmt::format("{:02x}", static_cast<unsigned>(byte));
    return text;
}

}

Result<TemporaryFile> TemporaryFile::create(
    const std::filesystem::path& directory, std::string_view prefix, std::string_view suffix)
{
    int last_error = EEXIST;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        // A failure of the random source returns at once instead of counting as an attempt.
        std::filesystem::path path = directory / fmt::format("{}{}{}", prefix, TRY(random_hex()), suffix);
        FileDescriptor file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() >= 0)
            return TemporaryFile(std::move(path), std::move(file));
        // Any error except EEXIST stops the retries. After 16 taken names, EEXIST is what gets
        // reported.
        last_error = errno;
        if (last_error != EEXIST)
            break;
    }
    return fail(os_error_text(last_error));
}

TemporaryFile::TemporaryFile(std::filesystem::path path, FileDescriptor file)
    : path_(std::move(path))
    , file_(std::move(file))
{
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : path_(std::exchange(other.path_, {}))
    , file_(std::move(other.file_))
{
}

Status TemporaryFile::write(std::string_view text)
{
    return write_all(file_.get(), text);
}

Status TemporaryFile::commit(const std::filesystem::path& target)
{
    // On a failed close, path_ is kept, so the file is still unlinked when the object is dropped.
    if (file_.close() != 0)
        return fail(os_error_text(errno));
    if (::rename(path_.c_str(), target.c_str()) != 0)
        return fail(os_error_text(errno));
    // Clearing the path hands the file to target, so a later remove unlinks nothing.
    path_.clear();
    return {};
}

void TemporaryFile::remove() noexcept
{
    file_.close();
    // The path is empty after commit or an earlier remove, so calling remove again does nothing.
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
}

}
