#include "engine/run/remote_deploy.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "engine/compose/temp_file.h"
#include "engine/run/default_env_file.h"
#include "support/run_events.h"
#include "support/temporary_directory.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::ElementsAre;

TEST(RemoteDeploy, RemoteDirectoryDropsTrailingSlashesAndAddressesHomeAndDashes)
{
    std::vector<std::pair<std::string, std::string>> cases = {
        {"/srv/app///", "/srv/app"},
        {"/srv/app", "/srv/app"},
        {"///", ""},
        {"a b/", "a b"},
        {"~/apps/shop/", "apps/shop"},
        {"~", "."},
        {"~/", "."},
        {"~//apps", "apps"},
        {"~/-x", "./-x"},
        {"~user/app", "~user/app"},
        {"~app", "~app"},
        {"/srv/~/app", "/srv/~/app"},
        {"-", "./-"},
        {"--help", "./--help"},
        {"-x/y//", "./-x/y"},
    };
    for (const auto& [path, directory] : cases)
        EXPECT_EQ(remote_directory(path), directory) << path;
}

TEST(RemoteDeploy, ComposePrefixQuotesDirectoryAndProject)
{
    EXPECT_EQ(compose_command_prefix("/srv/my app", "it's"), "cd '/srv/my app' && COMPOSE_PROJECT_NAME='it'\\''s'");
    EXPECT_EQ(compose_command_prefix("~/x", "shop"), "cd '~/x' && COMPOSE_PROJECT_NAME='shop'");
}

TEST(RemoteDeploy, EnvironmentFileChoice)
{
    EXPECT_EQ(environment_file_path("/w/docker-compose.yml", std::nullopt), "/w/.env");
    EXPECT_EQ(environment_file_path("/w/docker-compose.yml", std::string(" \t")), "/w/.env");
    EXPECT_EQ(environment_file_path("/w/docker-compose.yml", std::string(" /e/prod.env ")), " /e/prod.env ");
    EXPECT_EQ(environment_file_path("docker-compose.yml", std::nullopt), "./.env");
}

TEST(RemoteDeploy, DefaultEnvironmentFileIsUploadedOnlyWhenItStaysInsideTheFolder)
{
    kv::testing::TemporaryDirectory root;
    std::filesystem::path folder = root.path() / "shop";
    std::filesystem::create_directories(folder / "env");
    std::filesystem::create_directories(root.path() / "home" / ".ssh");
    kv::testing::write_text_file(folder / "env" / "prod.env", "A=1\n");
    kv::testing::write_text_file(root.path() / "home" / ".ssh" / "id_ed25519", "secret\n");
    kv::testing::write_text_file(root.path() / "shop-other.env", "B=2\n");
    using Kind = DefaultEnvFile::Kind;
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> make;
        Kind kind;
        std::string reason;
    };
    namespace fs = std::filesystem;
    std::vector<Case> cases = {
        {"absent", [](const fs::path&) {}, Kind::Absent, ""},
        {"regular", [](const fs::path& env) { kv::testing::write_text_file(env, "A=1\n"); }, Kind::Upload, ""},
        {"link inside", [](const fs::path& env) { fs::create_symlink("env/prod.env", env); }, Kind::Upload, ""},
        {"link out and back in", [](const fs::path& env) { fs::create_symlink("../shop/env/prod.env", env); }, Kind::Upload, ""},
        {"link to a key outside", [&](const fs::path& env) { fs::create_symlink(root.path() / "home/.ssh/id_ed25519", env); },
            Kind::Skip, "링크가 compose 파일 폴더 밖을 가리킵니다"},
        {"link to a sibling sharing the name's start", [](const fs::path& env) { fs::create_symlink("../shop-other.env", env); },
            Kind::Skip, "링크가 compose 파일 폴더 밖을 가리킵니다"},
        {"link to the folder itself", [](const fs::path& env) { fs::create_symlink(".", env); },
            Kind::Skip, "링크가 compose 파일 폴더 밖을 가리킵니다"},
        {"link to a folder inside", [](const fs::path& env) { fs::create_symlink("env", env); },
            Kind::Skip, "링크 대상이 일반 파일이 아닙니다"},
        {"dangling link", [](const fs::path& env) { fs::create_symlink("nowhere.env", env); },
            Kind::Skip, "링크 대상을 찾을 수 없습니다"},
        {"directory", [](const fs::path& env) { fs::create_directory(env); }, Kind::Skip, "일반 파일이 아닙니다"},
        {"fifo", [](const fs::path& env) { ::mkfifo(env.c_str(), 0600); }, Kind::Skip, "일반 파일이 아닙니다"},
    };
    for (const auto& test : cases) {
        fs::path env = folder / ".env";
        fs::remove_all(env);
        test.make(env);
        DefaultEnvFile judged = judge_default_env_file(env.string(), folder.string());
        EXPECT_EQ(judged.kind, test.kind) << test.name;
        EXPECT_EQ(judged.reason, test.reason) << test.name;
    }
    // A compose path without a folder part is judged against the working directory.
    fs::path env = folder / ".env";
    fs::remove_all(env);
    fs::create_symlink(root.path() / "home/.ssh/id_ed25519", env);
    fs::path previous = fs::current_path();
    fs::current_path(folder);
    DefaultEnvFile judged = judge_default_env_file("./.env", ".");
    fs::current_path(previous);
    EXPECT_EQ(judged.kind, Kind::Skip);
}

// Another account that may write the compose folder swaps ".env" for a link to a key of the
// user's, and back, as fast as it can: what was judged is what is read, so the key never
// comes out, however the swaps fall.
TEST(RemoteDeploy, ADefaultEnvFileSwappedForALinkAfterTheCheckIsNeverTheLinkedFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a second account needs root";
    namespace fs = std::filesystem;
    kv::testing::TemporaryDirectory root;
    const fs::path folder = root.path() / "shared";
    fs::create_directories(folder);
    ::chmod(root.path().c_str(), 0755);
    ::chmod(folder.c_str(), 0777);
    const fs::path key = root.path() / "id_ed25519";
    kv::testing::write_text_file(key, "PRIVATE KEY\n");
    ::chmod(key.c_str(), 0600);
    const fs::path env = folder / ".env";
    kv::testing::write_text_file(env, "A=1\n");

    // Ends the other account's process however the test ends.
    struct Swapper {
        pid_t pid = -1;
        ~Swapper()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } swapper;
    const pid_t other = ::fork();
    if (other == 0) {
        // The other account: nobody, who cannot read the key itself.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const std::string plain = (folder / ".plain").string();
        const std::string link = (folder / ".link").string();
        for (;;) {
            const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            (void)::write(fd, "A=1\n", 4);
            ::close(fd);
            ::rename(plain.c_str(), env.c_str());
            ::symlink(key.c_str(), link.c_str());
            ::rename(link.c_str(), env.c_str());
        }
    }
    swapper.pid = other;
    int uploads = 0;
    int skips = 0;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        DefaultEnvFile judged = judge_default_env_file(env.string(), folder.string());
        skips += judged.kind == DefaultEnvFile::Kind::Skip ? 1 : 0;
        if (judged.kind != DefaultEnvFile::Kind::Upload)
            continue;
        ASSERT_GE(judged.file.get(), 0);
        ++uploads;
        auto content = base::read_open_file(judged.file.get(), 1 << 20, env.string());
        ASSERT_TRUE(content);
        ASSERT_NE(*content, "PRIVATE KEY\n") << "attempt " << attempt;
    }
    EXPECT_GT(uploads, 0);
    EXPECT_GT(skips, 0) << "the swaps never met a check";
}

TEST(RemoteDeploy, ConnectionFailureIsReportedOnTheFirstStep)
{
    struct Case {
        bool with_images;
        bool compress;
        DeployStep step;
        std::vector<std::string> events;
    };
    std::vector<Case> cases = {
        {true, true, DeployStep::TransferImages,
            {"step transfer-images active", "log \n📦 Transferring images (gzip)...\n"}},
        {true, false, DeployStep::TransferImages, {"step transfer-images active", "log \n📦 Transferring images...\n"}},
        {false, true, DeployStep::TransferConfig, {}},
    };
    for (const auto& test : cases) {
        kv::testing::RecordingSink sink;
        std::atomic<bool> cancel{false};
        RemoteDeployJob job{sink, cancel};
        job.ssh.host = "127.0.0.1";
        job.ssh.port = 1;
        job.ssh.username = "nobody";
        job.remote_path = "/srv/app";
        job.compress = test.compress;
        if (test.with_images)
            job.images = {{"api", "api:1", "api:kestravine-1"}};
        auto result = run_remote_deploy(std::move(job));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().step, test.step);
        EXPECT_EQ(result.error().message, "TCP 연결 실패 (127.0.0.1:1): Connection refused (os error 111)");
        EXPECT_EQ(kv::testing::describe_events(sink), test.events);
    }
}

TEST(TempComposeFile, PrivateUnpredictableAndRemoved)
{
    auto first = TempComposeFile::create("kestravine-compose-", "services: {}\n");
    auto second = TempComposeFile::create("kestravine-compose-", "secret: yes\n");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    std::string name = first->path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("kestravine-compose-[0-9]+-[0-9a-f]{16}\\.yml"))) << name;
    EXPECT_EQ(first->path().parent_path(), std::filesystem::temp_directory_path());
    EXPECT_NE(first->path(), second->path());
    EXPECT_EQ(kv::testing::read_text_file(second->path()), "secret: yes\n");

    struct stat info {};
    ASSERT_EQ(::stat(first->path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::filesystem::path path = first->path();
    first->remove();
    EXPECT_FALSE(std::filesystem::exists(path));
    {
        auto scoped = TempComposeFile::create("kestravine-rollback-", "x");
        path = scoped->path();
        EXPECT_TRUE(path.filename().string().starts_with("kestravine-rollback-"));
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "dropping the file removes it";
}

TEST(TempComposeFile, FailureCarriesTheSystemText)
{
    const char* previous = std::getenv("TMPDIR");
    std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", "/nonexistent/kv-temp", 1);
    auto file = TempComposeFile::create("kestravine-compose-", "x");
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error(), "No such file or directory (os error 2)");
}

}
}
