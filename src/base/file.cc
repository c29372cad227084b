#include "base/file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace kv::base {

namespace {

std::atomic<uint64_t> temporary_counter{0};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now so that a failing close is reported.
    int close()
    {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

std::unexpected<std::string> last_os_error()
{
    return std::unexpected(os_error_text(errno));
}

}

Status write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return last_os_error();
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

std::string os_error_text(int error_number)
{
    char buffer[256];
    const char* description = strerror_r(error_number, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", description, error_number);
}

Result<std::string> read_whole_file(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return last_os_error();
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return last_os_error();
        }
        if (got == 0)
            return content;
        content.append(buffer, static_cast<size_t>(got));
    }
}

Status write_whole_file(const std::filesystem::path& path, std::string_view text, mode_t mode)
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (file.get() < 0)
        return last_os_error();
    KV_TRY(write_all(file.get(), text));
    if (file.close() != 0)
        return last_os_error();
    return {};
}

Status write_file_atomically(const std::filesystem::path& path, std::string_view text, mode_t mode)
{
    // Replace what a write in place would have written: the target of a symbolic link, and an
    // existing file keeps its permission bits (a user may have narrowed them).
    std::filesystem::path target = path;
    std::error_code unresolved;
    if (std::filesystem::is_symlink(path, unresolved)) {
        auto resolved = std::filesystem::weakly_canonical(path, unresolved);
        if (!unresolved)
            target = resolved;
    }
    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    // A rename would also replace a file that may not be written; refuse as the open would.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        return last_os_error();
    std::filesystem::path temporary = target;
    temporary.replace_filename(fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(),
        temporary_counter.fetch_add(1)));
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file.get() < 0)
        return last_os_error();
    auto fail_and_remove = [&]() {
        auto error = last_os_error();
        ::unlink(temporary.c_str());
        return error;
    };
    if (exists) {
        // Only a privileged process may keep another user's ownership; others become the owner.
        bool other_owner = existing.st_uid != ::geteuid() || existing.st_gid != ::getegid();
        if (other_owner && ::fchown(file.get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
            return fail_and_remove();
        if (::fchmod(file.get(), existing.st_mode & 07777) != 0)
            return fail_and_remove();
    }
    if (auto written = write_all(file.get(), text); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    if (::fsync(file.get()) != 0 || file.close() != 0)
        return fail_and_remove();
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail_and_remove();
    return {};
}

}
