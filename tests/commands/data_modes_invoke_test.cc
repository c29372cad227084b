// Who may read the data directory and its files after real runs of the headless runner.
#include <filesystem>
#include <map>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/invocation.h"
#include "support/temporary_home.h"

namespace kv::commands {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class DataModes : public testing::TempHome {
protected:
    void SetUp() override
    {
        TempHome::SetUp();
        // The umask most accounts have: what a mode 0666 file or 0777 directory ends up readable by all.
        old_mask_ = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(old_mask_);
        TempHome::TearDown();
    }

    void ok(const std::string& command, const std::string& args)
    {
        auto result = testing::invoke(home_, {command, args});
        EXPECT_EQ(result.exit_status, 0) << command << ": " << result.out << result.err;
    }

    // Every entry of the data directory with its permission bits.
    std::map<std::string, mode_t> file_modes() const
    {
        std::map<std::string, mode_t> modes;
        for (const auto& entry : fs::directory_iterator(data_dir()))
            modes[entry.path().filename().string()] = mode_of(entry.path());
        return modes;
    }

    mode_t old_mask_ = 0;
};

const std::string server_args = R"({"server":{"name":"n","sshConfig":{"host":"h","username":"u","password":"p"}}})";

TEST_F(DataModes, NewDirectoryAndFilesAreTheOwnersAlone)
{
    ok("server_save", server_args);
    ok("prefs_set", R"({"prefs":{"lastServerId":"s"}})");
    const std::string backup = (home_ / "backup.json").string();
    ok("settings_export", R"({"path":")" + backup + R"("})");
    ok("settings_import", R"({"path":")" + backup + R"("})");

    EXPECT_EQ(mode_of(data_dir()), 0700u);
    const std::map<std::string, mode_t> expected{
        {"servers.json", 0600},
        {"compose-profiles.json", 0600},
        {"deployments.json", 0600},
        {"prefs.json", 0600},
        {".servers.json.lock", 0600},
        {".compose-profiles.json.lock", 0600},
        {".deployments.json.lock", 0600},
        {".prefs.json.lock", 0600},
    };
    EXPECT_EQ(file_modes(), expected);
}

TEST_F(DataModes, WideDirectoryIsNarrowedAndAFileKeepsTheModeItWasGiven)
{
    ok("server_save", server_args);
    ASSERT_EQ(::chmod(data_dir().c_str(), 0755), 0);
    ok("servers_list", "{}");
    EXPECT_EQ(mode_of(data_dir()), 0700u);

    ASSERT_EQ(::chmod(data_file("servers.json").c_str(), 0640), 0);
    ok("server_save", server_args);
    EXPECT_EQ(mode_of(data_file("servers.json")), 0640u);

    // A directory its owner already narrowed further is left as it is.
    ASSERT_EQ(::chmod(data_dir().c_str(), 0500), 0);
    ok("servers_list", "{}");
    EXPECT_EQ(mode_of(data_dir()), 0500u);
    ASSERT_EQ(::chmod(data_dir().c_str(), 0700), 0);
}

}
}
