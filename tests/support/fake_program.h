#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kv::testing {

// An executable shell script: a "#!/bin/sh" line, then body. Gives the path as text.
std::string write_script(const std::filesystem::path& path, std::string_view body);

// Login profiles (bash and zsh) in home that put directory first on the search path, so that
// the programs a login shell of that HOME finds first are the test's.
void put_first_on_login_path(const std::filesystem::path& home, const std::filesystem::path& directory);

// An executable script named `name` in `directory` (for instance KV_SSH_FAKE_BIN, which
// comes first on the remote PATH), removed again when the object goes away. The script is
// written as given, its "#!" line included.
class FakeCommand {
public:
    FakeCommand(const std::filesystem::path& directory, std::string_view name, std::string_view script);
    ~FakeCommand();
    FakeCommand(const FakeCommand&) = delete;
    FakeCommand& operator=(const FakeCommand&) = delete;

private:
    std::filesystem::path path_;
};

}
