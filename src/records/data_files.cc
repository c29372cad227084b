#include "records/data_files.h"

#include <cstdlib>
#include <map>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace kv::records {

namespace {

std::string user_database_home()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return found->pw_dir;
}

}

Result<std::filesystem::path> data_directory()
{
    const char* home_variable = std::getenv("HOME");
    std::string home = home_variable ? home_variable : "";
    if (home.empty())
        home = user_database_home();
    if (home.empty())
        return fail("앱 데이터 디렉터리를 찾을 수 없습니다: unknown path");
    return std::filesystem::path(home) / "Library" / "Application Support" / "com.kestravine.app";
}

Result<std::filesystem::path> data_file_path(std::string_view name)
{
    auto directory = data_directory();
    KV_TRY(directory);
    std::error_code error;
    std::filesystem::create_directories(*directory, error);
    if (error)
        return fail(fmt::format("데이터 디렉터리 생성 실패: {}", base::os_error_text(error.value())));
    return *directory / name;
}

std::mutex& data_file_lock(std::string_view name)
{
    static std::mutex table_lock;
    static std::map<std::string, std::mutex, std::less<>> locks;
    std::lock_guard guard(table_lock);
    auto found = locks.find(name);
    if (found == locks.end())
        found = locks.try_emplace(std::string(name)).first;
    return found->second;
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
    return save_data_file(servers_file, servers);
}

Status save_compose_profiles(const std::vector<ComposeProfile>& profiles)
{
    return save_data_file(compose_profiles_file, profiles);
}

Status save_deployments(const std::vector<Deployment>& deployments)
{
    return save_data_file(deployments_file, deployments);
}

Status save_prefs(const Prefs& prefs)
{
    return save_data_file(prefs_file, prefs);
}

}
