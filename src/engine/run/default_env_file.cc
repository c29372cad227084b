#include "engine/run/default_env_file.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>

namespace kv::engine {
namespace {

bool lies_inside(const std::filesystem::path& target, const std::filesystem::path& directory)
{
    auto [left, right] = std::mismatch(directory.begin(), directory.end(), target.begin(), target.end());
    return left == directory.end() && right != target.end();
}

}

DefaultEnvFile judge_default_env_file(const std::string& env_path, std::string_view compose_dir)
{
    struct stat info {};
    // A path holding a NUL names no file: the system call would look at a shorter path.
    if (env_path.find('\0') != std::string::npos || ::lstat(env_path.c_str(), &info) != 0)
        return {DefaultEnvFile::Kind::Absent, {}};
    if (S_ISREG(info.st_mode))
        return {DefaultEnvFile::Kind::Upload, {}};
    if (!S_ISLNK(info.st_mode))
        return {DefaultEnvFile::Kind::Skip, "일반 파일이 아닙니다"};
    std::error_code error;
    std::filesystem::path target = std::filesystem::canonical(env_path, error);
    if (error)
        return {DefaultEnvFile::Kind::Skip, "링크 대상을 찾을 수 없습니다"};
    std::filesystem::path directory = std::filesystem::canonical(std::string(compose_dir), error);
    if (error || !lies_inside(target, directory))
        return {DefaultEnvFile::Kind::Skip, "링크가 compose 파일 폴더 밖을 가리킵니다"};
    if (!std::filesystem::is_regular_file(target, error))
        return {DefaultEnvFile::Kind::Skip, "링크 대상이 일반 파일이 아닙니다"};
    return {DefaultEnvFile::Kind::Upload, {}};
}

}
