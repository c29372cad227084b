#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/result.h"

namespace kv::base {

// The operating system's text for an error number: "{description} (os error {number})".
std::string os_error_text(int error_number);

// The whole content of a file as bytes; the error is os_error_text of the failure.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Writes all of text to an open file, retrying interrupted and partial writes; the error is
// os_error_text of the failure.
Status write_all(int fd, std::string_view text);

// Creates or truncates the file (mode before the process's umask) and writes all of text,
// retrying interrupted writes. A failure part-way may leave a partial file.
Status write_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

// Replaces the file as a whole: writes a temporary file in the same directory, flushes it and
// renames it over the old one, so a crash or failure at any point leaves either the old or the
// new content, never a mixture. A new file gets mode before the umask; an existing file keeps
// its permission bits (and its owner, where the process may keep it), one that may not be
// written is refused, and a symbolic link is written through to its target, as in place.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text, mode_t mode);

}
