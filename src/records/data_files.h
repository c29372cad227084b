#pragma once

// The application data directory and the whole-file JSON data files in it. Loading and saving
// are stateless and thread-safe. A save replaces its file atomically, so a reader never sees
// a partial file; a load-change-save cycle must hold the file's data_file_lock so that
// concurrent cycles on one file lose no change.

#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/file.h"
#include "json/fields.h"
#include "records/types.h"

namespace kv::records {

inline constexpr std::string_view servers_file = "servers.json";
inline constexpr std::string_view compose_profiles_file = "compose-profiles.json";
inline constexpr std::string_view deployments_file = "deployments.json";
inline constexpr std::string_view prefs_file = "prefs.json";

// HOME when set and not empty, else the user database's home for the process's user;
// then "Library/Application Support/com.kestravine.app". Looked up afresh on every call.
Result<std::filesystem::path> data_directory();

// The full path of a bare file name in the data directory, which is created when missing.
Result<std::filesystem::path> data_file_path(std::string_view name);

// The process-wide lock of one data file, by bare file name.
std::mutex& data_file_lock(std::string_view name);

// A missing file or one of zero bytes yields T{}, the file's empty value.
template <class T>
Result<T> load_data_file(std::string_view name)
{
    auto path = data_file_path(name);
    KV_TRY(path);
    struct stat metadata {};
    if (::stat(path->c_str(), &metadata) != 0)
        return T{};
    auto bytes = base::read_whole_file(*path);
    if (!bytes)
        return fail(fmt::format("{} 읽기 실패: {}", name, bytes.error()));
    if (bytes->empty())
        return T{};
    auto value = json::read_text<T>(*bytes);
    if (!value)
        return fail(fmt::format("{} 파싱 실패: {}", name, value.error()));
    return value;
}

// Writes the value as pretty JSON over the whole file (mode 0666 before the umask).
template <class T>
Status save_data_file(std::string_view name, const T& value)
{
    auto path = data_file_path(name);
    KV_TRY(path);
    std::string text = json::write_pretty(value);
    if (auto written = base::write_file_atomically(*path, text, 0666); !written)
        return fail(fmt::format("{} 쓰기 실패: {}", name, written.error()));
    return {};
}

Result<std::vector<ServerConfig>> load_servers();
Result<std::vector<ComposeProfile>> load_compose_profiles();
Result<std::vector<Deployment>> load_deployments();
Result<Prefs> load_prefs();
Status save_servers(const std::vector<ServerConfig>& servers);
Status save_compose_profiles(const std::vector<ComposeProfile>& profiles);
Status save_deployments(const std::vector<Deployment>& deployments);
Status save_prefs(const Prefs& prefs);

}
