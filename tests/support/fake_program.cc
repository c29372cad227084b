/*
 * Writes executable shell scripts and login profiles that a spawned login shell picks up.
 */
#include "support/fake_program.h"

#include "support/text_file.h"

namespace kv::testing {

namespace fs = std::filesystem;

std::string write_script(const fs::path& path, std::string_view body)
{
    write_text_file(path, "#!/bin/sh\n" + std::string(body));
    // Owner may do everything; group may read and run; others get nothing.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    return path.string();
}

void put_first_on_login_path(const fs::path& home, const fs::path& directory)
{
    // Prepending keeps the rest of PATH after directory. Both profiles get the same line and lose
    // any earlier content.
    const std::string line = "export PATH='" + directory.string() + "':$PATH\n";
    write_text_file(home / ".bash_profile", line);
    write_text_file(home / ".zprofile", line);
}

FakeCommand::FakeCommand(const fs::path& directory, std::string_view name, std::string_view script)
    : path_(directory / name)
{
    write_text_file(path_, script);
    // Unlike write_script, the script is written as given, and 0755 lets every user run it.
    fs::permissions(path_, fs::perms(0755));
}

FakeCommand::~FakeCommand()
{
    // The error code keeps the destructor from throwing when the file is already gone.
    std::error_code ignored;
    fs::remove(path_, ignored);
}

}
