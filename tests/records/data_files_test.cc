/*
 * Checks the record data files under the per-user data directory. It covers loading and saving
 * servers, preferences and deployments, error texts that name the bare file and the OS error, the
 * saved file's mode, and per-file locks. Each test runs under TempHome, so HOME points at a fresh
 * temporary directory and data_dir and data_file resolve inside it. A parse failure must keep the
 * parser's message, prefixed with the file name and ending in a line and column. Two tests check
 * that rule against suite files and randomly mutated input.
 */
#include "records/data_files.h"

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/json_suite.h"
#include "support/temporary_home.h"

namespace kv::records {
namespace {

namespace fs = std::filesystem;

// Adds nothing to TempHome. It only gives these tests their own fixture name.
class DataFiles : public testing::TempHome {
};

// Uses [\s\S]* rather than .* because in the default ECMAScript grammar '.' does not match line
// terminators, and the prefix should match any bytes.
const std::regex position_suffix("[\\s\\S]* at line [0-9]+ column [0-9]+");

// With no files present, loading creates the directory but writes no record file. Preferences
// default to an empty object.
TEST_F(DataFiles, LoadingWithoutFilesCreatesOnlyTheDirectory)
{
    auto servers = load_servers();
    ASSERT_TRUE(servers) << servers.error();
    EXPECT_TRUE(servers->empty());
    EXPECT_TRUE(fs::is_directory(data_dir()));
    EXPECT_FALSE(fs::exists(data_file("servers.json")));
    auto prefs = load_prefs();
    ASSERT_TRUE(prefs);
    EXPECT_EQ(json::write_compact(*prefs), "{}");
}

TEST_F(DataFiles, ZeroBytesIsEmptyButWhiteSpaceIsAParseError)
{
    write_data_file("servers.json", "");
    write_data_file("prefs.json", "");
    EXPECT_TRUE(load_servers()->empty());
    EXPECT_EQ(json::write_compact(*load_prefs()), "{}");
    write_data_file("servers.json", "\n");
    EXPECT_EQ(load_servers().error(), "servers.json 파싱 실패: EOF while parsing a value at line 2 column 0");
    write_data_file("servers.json", "[] []");
    EXPECT_EQ(load_servers().error(), "servers.json 파싱 실패: trailing characters at line 1 column 4");
    // Whitespace after a complete value is accepted; only non-whitespace counts as trailing
    // characters.
    write_data_file("servers.json", "[]  \n\n ");
    EXPECT_TRUE(load_servers());
}

TEST_F(DataFiles, EmptyHomeFallsBackToTheUserDatabase)
{
    // HOME is set but empty, so the directory must come from the password database entry for the
    // current user.
    setenv("HOME", "", 1);
    auto directory = data_directory();
    ASSERT_TRUE(directory);
    struct passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*directory, fs::path(entry->pw_dir) / "Library/Application Support/com.kestravine.app");
}

TEST_F(DataFiles, FailuresNameTheBareFileAndTheOsError)
{
    // A directory in place of the file makes reading fail. The message carries the OS error text
    // and number.
    fs::create_directories(data_file("servers.json"));
    EXPECT_EQ(load_servers().error(), "servers.json 읽기 실패: Is a directory (os error 21)");
    fs::create_directories(data_file("deployments.json"));
    EXPECT_EQ(save_deployments({}).error(), "deployments.json 쓰기 실패: Is a directory (os error 21)");
    // The symlink is followed, and the target's type, a character device, is reported instead of
    // reading endless zeros.
    fs::create_symlink("/dev/zero", data_file("prefs.json"));
    EXPECT_EQ(load_prefs().error(), "prefs.json 읽기 실패: 일반 파일이 아닙니다 (문자 장치): prefs.json");

    // With HOME pointing at a regular file, creating the data directory beneath it fails with os
    // error 20 for both load and save.
    fs::path file_as_home = home_ / "plain-file";
    ASSERT_TRUE(base::write_whole_file(file_as_home, "x", 0666));
    setenv("HOME", file_as_home.c_str(), 1);
    EXPECT_EQ(load_prefs().error(), "데이터 디렉터리 생성 실패: Not a directory (os error 20)");
    EXPECT_EQ(save_prefs({}).error(), "데이터 디렉터리 생성 실패: Not a directory (os error 20)");
}

TEST_F(DataFiles, SaveWritesPrettyJsonReadableByTheOwnerAlone)
{
    // Under umask 022 a file created with mode 0666 would be 0644. Expecting 0600 shows the save
    // sets the mode itself.
    mode_t old_mask = umask(022);
    ServerConfig server;
    server.id = "a";
    ASSERT_TRUE(save_servers({server}));
    umask(old_mask);
    EXPECT_EQ(read_data_file("servers.json"), json::write_pretty(std::vector<ServerConfig>{server}));
    struct stat info {};
    stat(data_file("servers.json").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(data_dir()))
        names.insert(entry.path().filename().string());
    // After a save the directory holds only the file and its lock file, with no temporary file
    // left behind.
    EXPECT_EQ(names, (std::set<std::string>{"servers.json", ".servers.json.lock"}));
}

TEST_F(DataFiles, InvalidJsonDocumentsEndInTheParseMessage)
{
    auto files = testing::json_suite_files("n_");
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite not present";
    for (const auto& file : files) {
        std::string bytes = base::read_whole_file(file).value();
        write_data_file("servers.json", bytes);
        write_data_file("prefs.json", bytes);
        auto servers = load_servers();
        auto prefs = load_prefs();
        // Zero-byte suite files load as empty, matching the earlier rule, so they are not expected
        // to fail.
        if (bytes.empty()) {
            EXPECT_TRUE(servers && prefs) << "a file of zero bytes is empty";
            continue;
        }
        ASSERT_FALSE(servers) << file.filename();
        ASSERT_FALSE(prefs) << file.filename();
        for (const auto& error : {servers.error(), prefs.error()}) {
            EXPECT_TRUE(error.starts_with("servers.json 파싱 실패: ") || error.starts_with("prefs.json 파싱 실패: "))
                << file.filename() << ": " << error;
            EXPECT_TRUE(std::regex_match(error, position_suffix)) << file.filename() << ": " << error;
        }
    }
}

TEST_F(DataFiles, AnyBytesEndInARecordListOrTheParseMessage)
{
    const std::string valid = json::write_pretty(std::vector<ServerConfig>{
        ServerConfig{"s", "이름", SshConfig{"h", "u", 22, "/k", "password"}}});
    // A fixed seed keeps the 2000 mutated inputs the same on every run.
    std::mt19937 random(12345);
    std::vector<std::string> inputs;
    for (const auto& file : testing::json_suite_files(""))
        inputs.push_back(base::read_whole_file(file).value());
    for (int i = 0; i < 2000; ++i) {
        std::string bytes = valid;
        // Each input gets between 1 and 4 edits.
        int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % bytes.size();
            // An edit replaces one byte with any value, erases up to 8 bytes (clamped at the end),
            // or inserts one JSON-significant character.
            switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<char>(random() % 256);
                break;
            case 1:
                bytes.erase(at, 1 + random() % 8);
                break;
            default:
                // The pool holds 11 characters, matching the modulus.
                bytes.insert(at, 1, "[]{}\",:0-e\\"[random() % 11]);
            }
            // Keeps the text non-empty so the next random() % bytes.size() never takes a modulus
            // of zero.
            if (bytes.empty())
                bytes = " ";
        }
        inputs.push_back(std::move(bytes));
    }
    // Loading may succeed on a mutated input. Only failures are checked for the prefix and
    // position suffix.
    for (const auto& bytes : inputs) {
        write_data_file("servers.json", bytes);
        auto servers = load_servers();
        if (!servers) {
            EXPECT_TRUE(servers.error().starts_with("servers.json 파싱 실패: ")) << servers.error();
            EXPECT_TRUE(std::regex_match(servers.error(), position_suffix)) << servers.error();
        }
    }
}

TEST_F(DataFiles, EachFileHasItsOwnLockAndASaveClearsItsLeftovers)
{
    // The lock on servers.json stays held by this thread while the two other threads try their own
    // locks.
    auto held = DataFileLock::acquire("servers.json");
    ASSERT_TRUE(held) << held.error();
    std::atomic<bool> other_file_locked = false;
    std::atomic<bool> same_file_locked = false;
    std::thread other([&] { other_file_locked = DataFileLock::acquire("prefs.json").has_value(); });
    std::thread same([&] { same_file_locked = DataFileLock::acquire("servers.json").has_value(); });
    other.join();
    EXPECT_TRUE(other_file_locked);
    // After 100 ms the same-file thread must still be waiting. This shows the lock blocks, though
    // a timing check cannot prove it would never get through.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(same_file_locked);

    // A leftover in the .name.N-N.tmp shape must be removed by a save made under the held lock.
    write_data_file(".servers.json.4242-0.tmp", "half");
    ASSERT_TRUE(save_data_file(*held, std::vector<ServerConfig>{}));
    EXPECT_FALSE(fs::exists(data_file(".servers.json.4242-0.tmp")));
    {
        // Moving the lock into a scoped local releases it when the scope ends. That lets the
        // waiting thread acquire it before join.
        auto released = std::move(*held);
    }
    same.join();
    EXPECT_TRUE(same_file_locked);
}

}
}
