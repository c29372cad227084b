/*
 * Decides what happens to the default .env file in two passes. judge_by_path looks at the name
 * with lstat and, for a link, resolves it to check that it lands on a regular file inside the
 * compose folder. Only an Upload verdict goes on to open_judged, which opens the name relative to
 * the opened folder and repeats the checks on the open descriptor. The final Upload verdict
 * carries that descriptor.
 */
#include "engine/run/default_env_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/os_error.h"

namespace kv::engine {
namespace {

DefaultEnvFile verdict(DefaultEnvFile::Kind kind)
{
    DefaultEnvFile judged{kind, {}, base::FileDescriptor(), {}};
    return judged;
}

DefaultEnvFile skip(std::string_view reason)
{
    DefaultEnvFile judged = verdict(DefaultEnvFile::Kind::Skip);
    judged.reason = reason;
    return judged;
}

bool lies_inside(const std::filesystem::path& target, const std::filesystem::path& directory)
{
    // Compares component by component and needs at least one more component: with folder /a/b,
    // /a/b/.env is inside, /a/b itself is not, and /a/bc/x fails at "bc" rather than matching as a
    // text prefix.
    auto [left, right] = std::mismatch(directory.begin(), directory.end(), target.begin(), target.end());
    return left == directory.end() && right != target.end();
}

// Where an open file or folder is, as the system resolved it.
std::filesystem::path opened_path(const base::FileDescriptor& file)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink(fmt::format("/proc/self/fd/{}", file.get()), error);
    return error ? std::filesystem::path() : path;
}

// The name's verdict from the paths alone; the open file is checked again.
DefaultEnvFile judge_by_path(const std::string& env_path, std::string_view compose_dir)
{
    // lstat does not follow a link, so a link shows up here as a link.
    struct stat info {};
    // A path holding a NUL names no file: the system call would look at a shorter path.
    if (env_path.find('\0') != std::string::npos || ::lstat(env_path.c_str(), &info) != 0)
        return verdict(DefaultEnvFile::Kind::Absent);
    if (S_ISREG(info.st_mode))
        return verdict(DefaultEnvFile::Kind::Upload);
    if (!S_ISLNK(info.st_mode))
        return skip("일반 파일이 아닙니다");
    std::error_code error;
    // canonical resolves every link in the chain; a dangling link or a loop fails here.
    std::filesystem::path target = std::filesystem::canonical(env_path, error);
    if (error)
        return skip("링크 대상을 찾을 수 없습니다");
    std::filesystem::path directory = std::filesystem::canonical(std::string(compose_dir), error);
    if (error || !lies_inside(target, directory))
        return skip("링크가 compose 파일 폴더 밖을 가리킵니다");
    if (!std::filesystem::is_regular_file(target, error))
        return skip("링크 대상이 일반 파일이 아닙니다");
    return verdict(DefaultEnvFile::Kind::Upload);
}

// Opens the name within the folder, once, and checks what was opened: a regular file that
// lies inside the folder.
DefaultEnvFile open_judged(const std::string& env_path, std::string_view compose_dir)
{
    // An empty folder name means the current folder.
    base::FileDescriptor folder(::open(std::string(compose_dir.empty() ? "." : compose_dir).c_str(),
        O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const std::string name = std::filesystem::path(env_path).filename().string();
    // Only the file name is opened, relative to the folder already opened; a final link is still
    // followed, so what it reached is checked below. O_NONBLOCK keeps the opening of a FIFO from
    // waiting for a writer.
    base::FileDescriptor file(folder.get() < 0
            ? -1
            : ::openat(folder.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return verdict(DefaultEnvFile::Kind::Absent);
        // Any other failure to open stays an Upload verdict without a file, carrying the error
        // text for the caller.
        DefaultEnvFile failed = verdict(DefaultEnvFile::Kind::Upload);
        failed.open_error = base::os_error_text(errno);
        return failed;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return skip("일반 파일이 아닙니다");
    if (!lies_inside(opened_path(file), opened_path(folder)))
        return skip("링크가 compose 파일 폴더 밖을 가리킵니다");
    DefaultEnvFile upload = verdict(DefaultEnvFile::Kind::Upload);
    upload.file = std::move(file);
    return upload;
}

}

DefaultEnvFile judge_default_env_file(const std::string& env_path, std::string_view compose_dir)
{
    DefaultEnvFile judged = judge_by_path(env_path, compose_dir);
    if (judged.kind != DefaultEnvFile::Kind::Upload)
        return judged;
    return open_judged(env_path, compose_dir);
}

}
