#pragma once

// The application data directory and the whole-file JSON data files in it. Loading and saving
// are stateless and thread-safe. A save replaces its file atomically, so a reader never sees
// a partial file, and is made while holding the file's DataFileLock, so that concurrent
// load-change-save cycles on one file, in this process or another one (the app and the
// headless runner), lose no change.

#include <filesystem>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/file.h"
#include "base/file_descriptor.h"
#include "json/fields.h"
#include "records/types.h"

namespace kv::records {

inline constexpr std::string_view servers_file = "servers.json";
inline constexpr std::string_view compose_profiles_file = "compose-profiles.json";
inline constexpr std::string_view deployments_file = "deployments.json";
inline constexpr std::string_view prefs_file = "prefs.json";

// base::home_directory() then "Library/Application Support/com.kestravine.app", looked up afresh
// on every call; "앱 데이터 디렉터리를 찾을 수 없습니다: unknown path" when there is no home.
Result<std::filesystem::path> data_directory();

// The full path of a bare file name in the data directory, which is created when missing
// (mode 0700) and loses any rights of group and others when it has them.
Result<std::filesystem::path> data_file_path(std::string_view name);

// Far above any real record file; it keeps a stray huge file from exhausting memory.
inline constexpr size_t data_file_limit = size_t(256) << 20;

// The lock of one data file, by bare file name: an advisory lock on ".{name}.lock" in the data
// directory (or on the directory itself where no lock file can be made), held from acquire to
// destruction. Each holder has its own open file, so threads of one process exclude each other
// as other processes do; acquiring it twice in one thread waits forever.
class DataFileLock {
public:
    // Waits until the lock is free. Fails with the data directory's messages or
    // "{name} 쓰기 실패: {}".
    static Result<DataFileLock> acquire(std::string_view name);

    DataFileLock(DataFileLock&& other) noexcept = default;
    DataFileLock(const DataFileLock&) = delete;
    DataFileLock& operator=(const DataFileLock&) = delete;

    const std::string& name() const { return name_; }

private:
    DataFileLock(std::string name, base::FileDescriptor file);

    std::string name_;
    // Closing the last descriptor of the open file releases the lock.
    base::FileDescriptor file_;
};

// A missing file or one of zero bytes yields T{}, the file's empty value.
template <class T>
Result<T> load_data_file(std::string_view name)
{
    auto path = TRY(data_file_path(name));
    struct stat metadata {};
    if (::stat(path.c_str(), &metadata) != 0)
        return T{};
    auto bytes = base::read_whole_file(path, data_file_limit, name);
    if (!bytes)
        return fail(fmt::format("{} 읽기 실패: {}", name, bytes.error()));
    if (bytes->empty())
        return T{};
    auto value = json::read_text<T>(*bytes);
    if (!value)
        return fail(fmt::format("{} 파싱 실패: {}", name, value.error()));
    return value;
}

// Writes the value as pretty JSON over the whole file that the lock holds: a new file is made
// 0600 (before the umask), an existing one keeps its permission bits. Temporary files that
// killed saves of the file left behind are removed first.
template <class T>
Status save_data_file(const DataFileLock& lock, const T& value)
{
    auto path = TRY(data_file_path(lock.name()));
    std::string text = json::write_pretty(value);
    base::remove_temporary_files(path);
    if (auto written = base::write_file_atomically(path, text, 0600); !written)
        return fail(fmt::format("{} 쓰기 실패: {}", lock.name(), written.error()));
    return {};
}

Result<std::vector<ServerConfig>> load_servers();
Result<std::vector<ComposeProfile>> load_compose_profiles();
Result<std::vector<Deployment>> load_deployments();
Result<Prefs> load_prefs();
// The savers take the file's lock for the one write.
Status save_servers(const std::vector<ServerConfig>& servers);
Status save_compose_profiles(const std::vector<ComposeProfile>& profiles);
Status save_deployments(const std::vector<Deployment>& deployments);
Status save_prefs(const Prefs& prefs);

}
