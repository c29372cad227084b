/*
 * Reads and writes files on POSIX descriptors and reports errors as user-facing text. open_regular
 * checks the path with stat and then the opened descriptor with fstat, and both whole-file
 * functions go through it; read_open_file caps the bytes read. write_file_atomically writes a
 * temporary file beside the resolved target and renames it over the target. It falls back to
 * write_in_place when a rename would split hard links or the temporary file cannot be created.
 * remove_temporary_files deletes leftovers whose names match that temporary pattern.
 */
#include "base/file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/file_descriptor.h"

namespace kv::base {

namespace {

// The process id in each temporary name separates processes, and this counter separates calls
// within one process, including calls from different threads.
std::atomic<uint64_t> temporary_counter{0};

std::unexpected<std::string> last_os_error()
{
    return std::unexpected(os_error_text(errno));
}

bool holds_nul(const std::filesystem::path& path)
{
    // native() keeps any embedded NUL, whereas c_str() would end the name at the first one.
    return path.native().find('\0') != std::string::npos;
}

// How a file that is not a regular file is named in the refusal; empty for a regular file or a
// directory, which the system's own error (EISDIR) describes.
std::string_view special_kind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "FIFO";
    if (S_ISCHR(mode))
        return "문자 장치";
    if (S_ISBLK(mode))
        return "블록 장치";
    if (S_ISSOCK(mode))
        return "소켓";
    if (S_ISREG(mode) || S_ISDIR(mode))
        return {};
    return "특수 파일";
}

std::unexpected<std::string> not_regular(std::string_view kind, std::string_view shown)
{
    return std::unexpected(fmt::format("일반 파일이 아닙니다 ({}): {}", kind, shown));
}

// The file a write replaces: the target of a symbolic link, as a write in place would reach it.
std::filesystem::path replaced_file(const std::filesystem::path& path)
{
    // The error_code overloads never throw: a dangling link or a failed resolution falls back to
    // the path itself.
    std::error_code unresolved;
    if (std::filesystem::is_symlink(path, unresolved)) {
        auto resolved = std::filesystem::weakly_canonical(path, unresolved);
        if (!unresolved)
            return resolved;
    }
    return path;
}

bool is_temporary_of(std::string_view candidate, std::string_view name)
{
    // For name "data", ".data.1234-5.tmp" matches: a dot, the name, a dot, then two digit runs
    // joined by a dash.
    if (!candidate.starts_with('.') || !candidate.ends_with(".tmp"))
        return false;
    candidate.remove_prefix(1);
    if (!candidate.starts_with(name) || candidate.size() <= name.size() || candidate[name.size()] != '.')
        return false;
    // Cuts off the name, its dot and the four bytes of ".tmp", leaving "1234-5".
    candidate = candidate.substr(name.size() + 1, candidate.size() - name.size() - 1 - 4);
    size_t dash = candidate.find('-');
    auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(candidate.substr(0, dash)) && digits(candidate.substr(dash + 1));
}

Status write_in_place(const std::filesystem::path& path, std::string_view text)
{
    // O_TRUNC empties the file before writing, so a failure part-way leaves partial content.
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return last_os_error();
    TRY(write_all(file.get(), text));
    // The fsync runs before close so the content is on disk before success is returned.
    if (::fsync(file.get()) != 0 || file.close() != 0)
        return last_os_error();
    return {};
}

}

Result<FileDescriptor> open_regular(const std::filesystem::path& path, int flags, mode_t mode, std::string_view shown)
{
    if (holds_nul(path))
        return fail(std::string(nul_in_path_text));
    struct stat metadata {};
    // A failing stat is not an error here; for O_CREAT the file may not exist yet, and the open
    // then decides.
    if (::stat(path.c_str(), &metadata) == 0) {
        if (std::string_view kind = special_kind(metadata.st_mode); !kind.empty())
            return not_regular(kind, shown);
    }
    FileDescriptor file(::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode));
    if (file.get() < 0)
        return last_os_error();
    // fstat checks the file that was actually opened, which may differ from what stat saw.
    if (::fstat(file.get(), &metadata) != 0)
        return last_os_error();
    if (std::string_view kind = special_kind(metadata.st_mode); !kind.empty())
        return not_regular(kind, shown);
    // A directory can open read-only, so it is refused here with the system's EISDIR text.
    if (S_ISDIR(metadata.st_mode))
        return fail(os_error_text(EISDIR));
    return file;
}

Result<std::string> read_open_file(int descriptor, size_t limit, std::string_view shown)
{
    struct stat metadata {};
    if (::fstat(descriptor, &metadata) != 0)
        return last_os_error();
    auto too_large = [&] { return fail(fmt::format("파일이 너무 큽니다 (최대 {} 바이트): {}", limit, shown)); };
    // st_size is the whole file's size, even though reading starts at the descriptor's current
    // offset.
    if (static_cast<uintmax_t>(metadata.st_size) > limit)
        return too_large();
    std::string content;
    content.reserve(static_cast<size_t>(metadata.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got < 0) {
            // A read interrupted by a signal is retried and does not count as a failure.
            if (errno == EINTR)
                continue;
            return last_os_error();
        }
        if (got == 0)
            return content;
        // The file may have grown since it was measured.
        if (content.size() + static_cast<size_t>(got) > limit)
            return too_large();
        content.append(buffer, static_cast<size_t>(got));
    }
}

Result<std::string> read_whole_file(const std::filesystem::path& path, size_t limit, std::string_view shown)
{
    // The descriptor stays open while it is read and closes when file leaves scope.
    auto file = TRY(open_regular(path, O_RDONLY, 0, shown));
    return read_open_file(file.get(), limit, shown);
}

Result<std::string> read_whole_file(const std::filesystem::path& path)
{
    return read_whole_file(path, std::numeric_limits<size_t>::max(), path.native());
}

Status write_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode)
{
    auto file = TRY(open_regular(path, O_WRONLY | O_CREAT | O_TRUNC, mode, path.native()));
    TRY(write_all(file.get(), text));
    if (file.close() != 0)
        return last_os_error();
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text, mode_t mode)
{
    if (holds_nul(path))
        return fail(std::string(nul_in_path_text));
    // Replace what a write in place would have written: the target of a symbolic link, and an
    // existing file keeps its permission bits (a user may have narrowed them).
    std::filesystem::path target = replaced_file(path);
    struct stat existing {};
    // Only an existing regular file counts; anything else is treated as new and left to the open
    // and the rename.
    bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // A rename would also replace a file that may not be written; refuse as the open would.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return last_os_error();
    if (exists && existing.st_nlink > 1)
        return write_in_place(target, text);
    std::filesystem::path temporary = target;
    // For target "config" in process 4242 on its first call, the name is ".config.4242-0.tmp".
    temporary.replace_filename(fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(),
        temporary_counter.fetch_add(1)));
    // O_EXCL fails on any existing file under the name rather than reusing it, and mode applies
    // only to the new temporary file.
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.get() < 0) {
        // Only an existing file can be written in place; a new one has nothing to fall back on.
        if (exists && (errno == EACCES || errno == EPERM))
            return write_in_place(target, text);
        return last_os_error();
    }
    auto fail_and_remove = [&]() {
        // errno is captured before unlink, which could change it.
        auto error = last_os_error();
        ::unlink(temporary.c_str());
        return error;
    };
    if (exists) {
        // Only a privileged process may keep another user's ownership; others become the owner.
        bool other_owner = existing.st_uid != ::geteuid() || existing.st_gid != ::getegid();
        // EPERM is ignored, so an unprivileged process goes on as the new file's owner.
        if (other_owner && ::fchown(file.get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
            return fail_and_remove();
        // fchmod runs after fchown, which may clear the set-user-ID and set-group-ID bits.
        if (::fchmod(file.get(), existing.st_mode & 07777) != 0)
            return fail_and_remove();
    }
    // write_all already carries its own error text, so errno is not read here.
    if (auto written = write_all(file.get(), text); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // The flush comes before the rename so that a crash does not leave the target name on
    // unflushed content.
    if (::fsync(file.get()) != 0 || file.close() != 0)
        return fail_and_remove();
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system.
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail_and_remove();
    return {};
}

void remove_temporary_files(const std::filesystem::path& path)
{
    // The path is resolved as write_file_atomically resolves it, so leftovers beside a link's
    // target are found.
    std::filesystem::path target = replaced_file(path);
    std::string name = target.filename().string();
    std::error_code error;
    // Iteration stops at the first directory error, and a missing directory ends the loop at once.
    // Unlink failures are ignored.
    for (std::filesystem::directory_iterator entry(target.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (is_temporary_of(entry->path().filename().native(), name))
            ::unlink(entry->path().c_str());
    }
}

}
