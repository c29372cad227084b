#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "base/file_descriptor.h"
#include "base/os_error.h"
#include "base/result.h"
#include "base/write_all.h"

namespace kv::base {

// What a path holding a NUL byte reports: the system calls would cut it short and name another file.
inline constexpr std::string_view nul_in_path_text = "file name contained an unexpected NUL byte";

// Opens the path for flags (O_NONBLOCK, O_NOCTTY and O_CLOEXEC added; mode for O_CREAT) without
// waiting, and gives it only when it is a regular file: the path is looked at first, so that a
// device is refused without being opened, and the open file again, as the path may have changed
// in between. Refusals as read_whole_file's; further checks belong on the descriptor given.
Result<FileDescriptor> open_regular(const std::filesystem::path& path, int flags, mode_t mode, std::string_view shown);

// The rest of an open file (from its offset), of at most limit bytes in all ("파일이 너무 큽니다 (최대 {limit}
// 바이트): {shown}" past it, also when the file grows while it is read).
Result<std::string> read_open_file(int descriptor, size_t limit, std::string_view shown);

// The whole content of a regular file of at most limit bytes. The open never waits (on a FIFO, a
// device or a stalled peer), and anything but a regular file is refused before it is read: a
// FIFO, device or socket with "일반 파일이 아닙니다 ({kind}): {shown}", a larger file with
// "파일이 너무 큽니다 (최대 {limit} 바이트): {shown}", shown being how the caller names the file.
// A directory or any other failure reports os_error_text of the system's error; a path holding a
// NUL reports nul_in_path_text.
Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit, std::string_view shown);

// read_whole_file without a size limit, naming the file by its path.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates or truncates the file (mode before the process's umask) and writes all of text,
// retrying interrupted writes. A failure part-way may leave a partial file. The open never
// waits: a FIFO without a reader fails, and a FIFO, device or socket is refused as in
// read_whole_file.
Status write_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode);

// Replaces the file as a whole: writes a temporary file in the same directory, flushes it and
// renames it over the old one, so a crash or failure at any point leaves either the old or the
// new content, never a mixture. A new file gets mode before the umask; an existing file keeps
// its permission bits (and its owner, where the process may keep it), one that may not be
// written is refused, and a symbolic link is written through to its target, as in place.
// Where a replacement cannot keep what a write in place keeps, the file is written in place
// (truncated, written, flushed) instead: when it has more than one hard link, which a rename
// would split, and when the directory does not let the temporary file be made.
// The temporary file is ".{name}.{pid}-{n}.tmp" beside the file.
Status write_file_atomically(const std::filesystem::path& path, std::string_view text, mode_t mode);

// Removes the temporary files that interrupted write_file_atomically calls of path left behind.
// Only call it while no other writer of the file can be running (its lock is held).
void remove_temporary_files(const std::filesystem::path& path);

}
