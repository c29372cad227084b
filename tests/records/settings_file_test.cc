/*
 * Checks settings_export and settings_import, which move the four record files (servers, compose
 * profiles, deployments and preferences) to and from one pretty-printed bundle with a version
 * number and an export timestamp. Export reads each record file and stops at the first damaged one
 * without writing the bundle. Import decodes the whole bundle and checks its version before
 * writing any record file. It then writes the files in turn and keeps earlier writes if a later
 * one fails. Error texts are compared exactly, including the truncation of huge values and the
 * refusal of paths that are not regular files.
 */
#include "records/settings_file.h"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/u128.h"
#include "records/data_files.h"
#include "support/json_suite.h"
#include "support/temporary_home.h"

namespace kv::records {
namespace {

namespace fs = std::filesystem;

// The bundle lives directly in the temporary home, outside the data directory.
class SettingsFile : public testing::TempHome {
protected:
    std::string bundle_path() const { return (home_ / "backup.json").string(); }
    // The 0666 mode is still narrowed by the process umask.
    void write_bundle(std::string_view text) const { ASSERT_TRUE(base::write_whole_file(bundle_path(), text, 0666)); }
};

TEST_F(SettingsFile, ExportWithoutRecordsWritesAllSixKeys)
{
    // Two clock readings bracket the export so the stored timestamp can be range-checked.
    base::u128 before = base::unix_millis();
    ASSERT_TRUE(settings_export(bundle_path()));
    base::u128 after = base::unix_millis();
    EXPECT_TRUE(fs::is_directory(data_dir()));
    std::string text = base::read_whole_file(bundle_path()).value();
    auto bundle = json::read_text<SettingsBundle>(text);
    ASSERT_TRUE(bundle);
    EXPECT_GE(bundle->exported_at_ms, before);
    EXPECT_LE(bundle->exported_at_ms, after);
    // Exact text: version, timestamp, then the four sections in this order, with two-space indent,
    // empty sections as [] and {}, and no final line feed.
    EXPECT_EQ(text, "{\n  \"kestravineExportVersion\": 1,\n  \"exportedAtMs\": " + base::u128_decimal(bundle->exported_at_ms) + ",\n  \"servers\": [],\n  \"composeProfiles\": [],\n  \"deployments\": [],\n  \"prefs\": {}\n}");
}

TEST_F(SettingsFile, ExportIntoAMissingDirectoryCreatesNothing)
{
    std::string path = (home_ / "no-such-dir" / "b.json").string();
    // A missing parent gives os error 2, and export does not create the parent.
    EXPECT_EQ(settings_export(path).error(), "백업 파일 쓰기 실패: No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(home_ / "no-such-dir"));
}

TEST_F(SettingsFile, ExportStopsAtADamagedRecordFile)
{
    write_data_file("deployments.json", "[");
    // The unclosed list fails at column 1 with its own message, and no bundle is written.
    EXPECT_EQ(settings_export(bundle_path()).error(), "deployments.json 파싱 실패: EOF while parsing a list at line 1 column 1");
    EXPECT_FALSE(fs::exists(bundle_path()));
}

TEST_F(SettingsFile, ExportThenImportKeepsRecordsExactlyAndHistoryUntouched)
{
    // Duplicate ids, ids and names padded with spaces, an unknown "extra" key and missing fields
    // must all pass through export and import.
    write_data_file("servers.json", R"([{"id":" ","name":"  spaced ","sshConfig":{"host":"h","extra":1}},{"id":" ","sshConfig":{}}])");
    write_data_file("compose-profiles.json", R"([{"id":"c","composePath":" p "}])");
    write_data_file("deployments.json", R"([{"id":"d","buildOptions":{"buildArgs":[{"key":""}]}}])");
    write_data_file("prefs.json", R"({"lastServerId":"x"})");
    write_data_file("deploy-history.json", "[1, 2]");
    ASSERT_TRUE(settings_export(bundle_path()));
    std::string exported = base::read_whole_file(bundle_path()).value();
    for (auto name : {"servers.json", "compose-profiles.json", "deployments.json", "prefs.json"})
        write_data_file(name, "");
    ASSERT_TRUE(settings_import(bundle_path()));
    auto servers = load_servers().value();
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].id, " ");
    EXPECT_EQ(servers[0].name, "  spaced ");
    // The unknown key is not written back after import.
    EXPECT_EQ(read_data_file("servers.json").find("extra"), std::string::npos);
    EXPECT_EQ(load_compose_profiles().value()[0].compose_path, " p ");
    EXPECT_EQ(load_deployments().value()[0].build_options->build_args.size(), 1u);
    EXPECT_EQ(load_prefs().value().last_server_id, "x");
    // The deploy history is not part of the bundle and stays byte for byte as it was.
    EXPECT_EQ(read_data_file("deploy-history.json"), "[1, 2]");
    ASSERT_TRUE(settings_export(bundle_path()));
    std::string again = base::read_whole_file(bundle_path()).value();
    // The comparison starts at "servers" because the timestamp before it differs between the two
    // exports.
    EXPECT_EQ(again.substr(again.find("\"servers\"")), exported.substr(exported.find("\"servers\"")));
}

TEST_F(SettingsFile, ImportRejectsBadFilesBeforeTouchingRecords)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Worked column: in {"kestravineExportVersion":-1} the '-' is byte 28 and the '1' byte 29, so
    // column 29. Version 2 with a bad server reports the missing field, not a version mismatch,
    // because the whole bundle is decoded first. [2] gets past parsing and fails only on the
    // version.
    const Case cases[] = {
        {"", "백업 파일 파싱 실패: EOF while parsing a value at line 1 column 0"},
        {R"({"servers":[]})", "백업 파일 파싱 실패: missing field `kestravineExportVersion` at line 1 column 14"},
        {R"({"kestravineExportVersion":"1"})", "백업 파일 파싱 실패: invalid type: string \"1\", expected u32 at line 1 column 30"},
        {R"({"kestravineExportVersion":-1})", "백업 파일 파싱 실패: invalid value: integer `-1`, expected u32 at line 1 column 29"},
        {R"({"kestravineExportVersion":2,"servers":[{}]})", "백업 파일 파싱 실패: missing field `sshConfig` at line 1 column 42"},
        {R"({"kestravineExportVersion":1,"kestravineExportVersion":1})", "백업 파일 파싱 실패: duplicate field `kestravineExportVersion` at line 1 column 55"},
        {R"({"kestravineExportVersion":2})", "올바른 Kestravine 설정 파일이 아닙니다 (버전 불일치)."},
        {R"([2])", "올바른 Kestravine 설정 파일이 아닙니다 (버전 불일치)."},
    };
    write_data_file("servers.json", "[]");
    for (const auto& c : cases) {
        write_bundle(c.text);
        auto imported = settings_import(bundle_path());
        ASSERT_FALSE(imported) << c.text;
        EXPECT_EQ(imported.error(), c.error);
    }
    EXPECT_EQ(settings_import((home_ / "missing.json").string()).error(),
        "백업 파일 읽기 실패: No such file or directory (os error 2)");
    // None of the failed imports touched the existing record file.
    EXPECT_EQ(read_data_file("servers.json"), "[]");
}

// A value from the file is repeated in the message only in part, whatever its size.
TEST_F(SettingsFile, ImportRejectionRepeatsOnlyTheStartOfAHugeValue)
{
    // Ten million digits and twenty million letters exceed any sensible message size.
    const std::string digits(10'000'000, '7');
    const std::string text(20'000'000, 'x');
    struct Case {
        std::string bundle;
        std::string error;
    };
    // Column 10000027 is the 27 bytes of {"kestravineExportVersion": plus ten million digits. The
    // message keeps the first 100 characters, then an ellipsis and the total byte count.
    const Case cases[] = {
        {fmt::format(R"({{"kestravineExportVersion":{}}})", digits),
            fmt::format("백업 파일 파싱 실패: invalid value: integer `{}…(10000000 바이트)`, expected u32 at line 1 "
                        "column 10000027",
                std::string(100, '7'))},
        {fmt::format(R"({{"kestravineExportVersion":"{}"}})", text),
            fmt::format("백업 파일 파싱 실패: invalid type: string \"{}…(20000000 바이트)\", expected u32 at line 1 "
                        "column 20000029",
                std::string(100, 'x'))},
    };
    for (const Case& c : cases) {
        write_bundle(c.bundle);
        auto imported = settings_import(bundle_path());
        ASSERT_FALSE(imported);
        EXPECT_EQ(imported.error(), c.error);
    }
}

TEST_F(SettingsFile, PathsThatAreNoPlainFileAreRefusedAtOnce)
{
    std::string fifo = (home_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_bundle(R"({"kestravineExportVersion":1})");
    // Appends a NUL and ".x". A path cut at the NUL would name the real bundle, so refusing it
    // keeps that file unread and unchanged (checked below).
    std::string cut = bundle_path() + std::string("\0.x", 3);
    EXPECT_EQ(settings_import("/dev/zero").error(), "백업 파일 읽기 실패: 일반 파일이 아닙니다 (문자 장치): /dev/zero");
    // The FIFO is refused by its type. Opening it for reading would wait for a writer.
    EXPECT_EQ(settings_import(fifo).error(), "백업 파일 읽기 실패: 일반 파일이 아닙니다 (FIFO): " + fifo);
    EXPECT_EQ(settings_import(cut).error(), "백업 파일 읽기 실패: file name contained an unexpected NUL byte");
    EXPECT_EQ(settings_export(fifo).error(), "백업 파일 쓰기 실패: 일반 파일이 아닙니다 (FIFO): " + fifo);
    EXPECT_EQ(settings_export(cut).error(), "백업 파일 쓰기 실패: file name contained an unexpected NUL byte");
    EXPECT_EQ(base::read_whole_file(bundle_path()).value(), R"({"kestravineExportVersion":1})");
    EXPECT_FALSE(fs::exists(data_file("servers.json")));
}

TEST_F(SettingsFile, ImportOfTheVersionAloneEmptiesEveryRecordFile)
{
    write_data_file("servers.json", R"([{"sshConfig":{}}])");
    write_data_file("prefs.json", R"({"lastServerId":"x"})");
    // The unknown key is ignored, and every missing section is written as an empty list or object.
    write_bundle(R"({"kestravineExportVersion":1,"unknown":[1]})");
    ASSERT_TRUE(settings_import(bundle_path()));
    EXPECT_EQ(read_data_file("servers.json"), "[]");
    EXPECT_EQ(read_data_file("compose-profiles.json"), "[]");
    EXPECT_EQ(read_data_file("deployments.json"), "[]");
    EXPECT_EQ(read_data_file("prefs.json"), "{}");
}

TEST_F(SettingsFile, AFailingWriteLeavesTheImportDoneInPart)
{
    write_data_file("deployments.json", "[]");
    // A directory in place of compose-profiles.json makes the second write fail. servers.json,
    // written before it, keeps the new data, while deployments and prefs are never written.
    fs::create_directories(data_file("compose-profiles.json"));
    write_bundle(R"({"kestravineExportVersion":1,"servers":[{"id":"s","sshConfig":{}}],"deployments":[{"id":"d"}],"prefs":{"lastServerId":"s"}})");
    EXPECT_EQ(settings_import(bundle_path()).error(), "compose-profiles.json 쓰기 실패: Is a directory (os error 21)");
    EXPECT_EQ(load_servers().value().at(0).id, "s");
    EXPECT_EQ(read_data_file("deployments.json"), "[]");
    EXPECT_FALSE(fs::exists(data_file("prefs.json")));
}

TEST_F(SettingsFile, InvalidJsonDocumentsEndInTheParseMessage)
{
    auto files = testing::json_suite_files("n_");
    if (files.empty())
        GTEST_SKIP() << "JSONTestSuite not present";
    for (const auto& file : files) {
        // Overwriting the same path each time lets one bundle path serve every suite file.
        fs::copy_file(file, bundle_path(), fs::copy_options::overwrite_existing);
        auto imported = settings_import(bundle_path());
        ASSERT_FALSE(imported) << file.filename();
        EXPECT_TRUE(imported.error().starts_with("백업 파일 파싱 실패: ")) << file.filename() << ": " << imported.error();
    }
    // No suite file, the zero-byte ones included, reaches the point of writing a record file.
    EXPECT_FALSE(fs::exists(data_file("servers.json")));
}

}
}
