/*
 * Locates and prepares the data directory under the user's home. It serialises writers of each
 * data file with an advisory flock and binds the four record files to the generic load and save
 * templates. Every path goes through data_file_path, which first creates the directory and narrows
 * its rights. Each saver takes the file's lock, writes, and releases the lock when it leaves
 * scope.
 */
#include "records/data_files.h"

#include <cerrno>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/home_directory.h"

namespace kv::records {

Result<std::filesystem::path> data_directory()
{
    auto home = base::home_directory();
    if (!home)
        return fail("앱 데이터 디렉터리를 찾을 수 없습니다: unknown path");
    return *home / "Library" / "Application Support" / "com.kestravine.app";
}

namespace {

std::unexpected<std::string> directory_failure(int error_number)
{
    return fail(fmt::format("데이터 디렉터리 생성 실패: {}", base::os_error_text(error_number)));
}

// The records hold server settings and whole compose texts, so only the owner may enter the
// directory; one that an earlier version made readable to everyone is narrowed. A directory the
// process may not change (another owner, a read-only mount) is used as it is.
Status make_private_directory(const std::filesystem::path& directory)
{
    std::error_code error;
    // Parent directories are created with default rights; only the last directory is made 0700.
    std::filesystem::create_directories(directory.parent_path(), error);
    if (error)
        return directory_failure(error.value());
    if (::mkdir(directory.c_str(), 0700) == 0)
        return {};
    // EEXIST can also mean a non-directory of that name, so the existing entry is checked to be a
    // directory.
    if (errno != EEXIST)
        return directory_failure(errno);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0)
        return directory_failure(errno);
    if (!S_ISDIR(status.st_mode))
        return directory_failure(ENOTDIR);
    // Any group or other bit is cleared, so 0755 becomes 0700. A failing chmod is ignored, so a
    // directory that cannot be changed is still used.
    if ((status.st_mode & 077) != 0)
        (void)::chmod(directory.c_str(), status.st_mode & 0700);
    return {};
}

}

Result<std::filesystem::path> data_file_path(std::string_view name)
{
    // Every lookup also creates and narrows the directory, so a directory removed meanwhile is
    // remade on next use.
    auto directory = TRY(data_directory());
    TRY(make_private_directory(directory));
    return directory / name;
}

Result<DataFileLock> DataFileLock::acquire(std::string_view name)
{
    auto path = TRY(data_file_path(fmt::format(".{}.lock", name)));
    // Read-only access is enough, since flock needs only an open descriptor. O_CLOEXEC keeps the
    // descriptor out of child processes.
    base::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
    // A directory that may not be written still lets its files be written in place.
    if (file.get() < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        file = base::FileDescriptor(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(fmt::format("{} 쓰기 실패: {}", name, base::os_error_text(errno)));
    // The wait is retried when a signal interrupts it; any other error fails.
    while (::flock(file.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return fail(fmt::format("{} 쓰기 실패: {}", name, base::os_error_text(errno)));
    }
    return DataFileLock(std::string(name), std::move(file));
}

DataFileLock::DataFileLock(std::string name, base::FileDescriptor file)
    : name_(std::move(name))
    , file_(std::move(file))
{
}

namespace {

template <class T>
Status save_locked(std::string_view name, const T& value)
{
    // The lock lives until this function returns, so it covers the whole write.
    auto lock = TRY(DataFileLock::acquire(name));
    return save_data_file(lock, value);
}

}

Result<std::vector<ServerConfig>> load_servers()
{
    return load_data_file<std::vector<ServerConfig>>(servers_file);
}

Result<std::vector<ComposeProfile>> load_compose_profiles()
{
    return load_data_file<std::vector<ComposeProfile>>(compose_profiles_file);
}

Result<std::vector<Deployment>> load_deployments()
{
    return load_data_file<std::vector<Deployment>>(deployments_file);
}

Result<Prefs> load_prefs()
{
    return load_data_file<Prefs>(prefs_file);
}

Status save_servers(const std::vector<ServerConfig>& servers)
{
    return save_locked(servers_file, servers);
}

Status save_compose_profiles(const std::vector<ComposeProfile>& profiles)
{
    return save_locked(compose_profiles_file, profiles);
}

Status save_deployments(const std::vector<Deployment>& deployments)
{
    return save_locked(deployments_file, deployments);
}

Status save_prefs(const Prefs& prefs)
{
    return save_locked(prefs_file, prefs);
}

}
