/*
 * Tests the deployment history store. append_history records a finished run in one JSON file under
 * the temporary home, history_list gives one deployment's entries as JSON text, load_history reads
 * every entry, and order_and_trim_history sorts and trims a list. The fixture builds the file's
 * path, writes raw or serialized contents into it and reads it back, so each test can set the
 * starting file and check the exact bytes left afterwards. The tests cover the pretty layout,
 * retention of ten per deployment, ordering when clocks ran ahead, exact id matching, unknown
 * keys, damaged files and appends that happen at the same moment.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "base/file.h"
#include "engine/run/history.h"
#include "support/bed.h"
#include "support/recording_sink.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

class History : public ::testing::Test {
protected:
    std::filesystem::path file() const
    {
        // The location under the temporary home where the history code reads and writes, as every
        // read-back here relies on.
        return home_.path() / "Library" / "Application Support" / "com.kestravine.app" / "deploy-history.json";
    }

    void write_file(std::string_view text) const
    {
        std::filesystem::create_directories(file().parent_path());
        // Binary mode writes the given bytes unchanged, so damaged-file cases can be compared byte
        // for byte later.
        std::ofstream(file(), std::ios::binary) << text;
    }

    std::string read_file() const
    {
        auto text = base::read_whole_file(file());
        // A missing file reads as "<missing>", so comparing it with any expected content fails
        // visibly instead of matching empty text.
        return text.value_or("<missing>");
    }

    static HistoryEntry entry(std::string deployment, base::u128 created, std::string id = "")
    {
        // The default id is "hist-<deployment>-<created>" and the version is created in decimal.
        // For example, entry("A", 2000) gives id hist-A-2000 and version "2000".
        if (id.empty())
            id = fmt::format("hist-{}-{}", deployment, static_cast<uint64_t>(created));
        return {id, deployment, std::to_string(static_cast<uint64_t>(created)), created, "/srv/app", "app",
            "services: {}\n", {{"web", "web:kestravine-1"}}};
    }

    static std::vector<std::string> ids(const std::vector<HistoryEntry>& entries)
    {
        std::vector<std::string> result;
        for (const HistoryEntry& e : entries)
            result.push_back(e.id);
        return result;
    }

    std::vector<HistoryEntry> listed(std::string_view deployment) const
    {
        // Parses history_list's text back into entries. Any error is recorded as a test failure
        // and an empty list is returned.
        auto text = history_list(deployment);
        EXPECT_TRUE(text.has_value()) << text.error();
        auto entries = json::read_text<std::vector<HistoryEntry>>(text.value_or("[]"));
        EXPECT_TRUE(entries.has_value()) << entries.error();
        return entries.value_or(std::vector<HistoryEntry>{});
    }

    static HistoryRun run(std::string deployment)
    {
        // Images carry service, source tag and versioned tag, but the file keeps only the service
        // and the versioned tag, as the pretty-file test shows.
        return {std::move(deployment), "1700000000000", "/srv/shop/", "shop", "services:\n  web:\n    image: \"web:kestravine-1700000000000\"\n",
            {{"web", "web:latest", "web:kestravine-1700000000000"}, {"api", "team/api:2", "team/api:kestravine-1700000000000"}}};
    }

    testing::TemporaryHome home_;
    testing::RecordingSink sink_;
};

TEST_F(History, FirstAppendCreatesThePrettyFile)
{
    // No file and an empty file both list as "[]", while a whitespace-only file is a parse error
    // in the damaged-file test.
    EXPECT_EQ(history_list("A"), "[]");
    write_file("");
    EXPECT_EQ(history_list("A"), "[]");
    base::u128 before = base::unix_millis();
    append_history(run("A"), sink_);
    EXPECT_TRUE(sink_.events().empty());

    auto entries = load_history();
    ASSERT_TRUE(entries.has_value()) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    const HistoryEntry& recorded = entries->front();
    EXPECT_TRUE(recorded.id.starts_with("hist-")) << recorded.id;
    EXPECT_GE(recorded.created_at_ms, before);
    EXPECT_LE(recorded.created_at_ms, base::unix_millis());
    EXPECT_EQ(recorded.images.size(), 2u);
    // The exact layout: two-space indentation, camelCase keys, and only the versioned image for
    // each service.
    EXPECT_EQ(read_file(), fmt::format(R"j([
  {{
    "id": "{}",
    "deploymentId": "A",
    "version": "1700000000000",
    "createdAtMs": {},
    "remotePath": "/srv/shop/",
    "project": "shop",
    "composeYaml": "services:\n  web:\n    image: \"web:kestravine-1700000000000\"\n",
    "images": [
      {{
        "service": "web",
        "image": "web:kestravine-1700000000000"
      }},
      {{
        "service": "api",
        "image": "team/api:kestravine-1700000000000"
      }}
    ]
  }}
])j",
                               recorded.id, static_cast<uint64_t>(recorded.created_at_ms)));

    // A run without images still writes an empty "images" array rather than leaving the key out.
    append_history({"A", "1", "/", "p", "x", {}}, sink_);
    auto listed_entries = listed("A");
    ASSERT_EQ(listed_entries.size(), 2u);
    // Both runs land at about the same millisecond, so either entry may be the newer one.
    EXPECT_TRUE(listed_entries.front().images.empty() || listed_entries.back().images.empty());
    EXPECT_NE(read_file().find("\"images\": []"), std::string::npos);
}

TEST_F(History, TheEleventhRunOfADeploymentDropsItsOldest)
{
    std::vector<HistoryEntry> ten;
    // Entries created at 1000 to 10000. The eleventh run pushes out 1000, so the list ends at
    // hist-A-2000, with the newest first.
    for (int i = 1; i <= 10; ++i)
        ten.push_back(entry("A", i * 1000));
    write_file(json::write_pretty(ten));
    append_history(run("A"), sink_);

    auto entries = listed("A");
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front().version, "1700000000000");
    EXPECT_EQ(entries.back().id, "hist-A-2000");
}

TEST_F(History, ARunAfterEntriesFromAClockThatRanAheadIsKeptAndListedFirst)
{
    // One year ahead of now, in milliseconds: 365 × 24 × 3600 × 1000.
    base::u128 ahead = base::unix_millis() + base::u128{365} * 24 * 3600 * 1000;
    std::vector<HistoryEntry> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(entry("A", ahead + i));
    // Another deployment's clock does not move this one's entries.
    ten.push_back(entry("B", ahead + 1000));
    write_file(json::write_pretty(ten));
    base::u128 before = base::unix_millis();
    // The new A entry gets ahead + 10, one past A's latest time, so it sorts first and the oldest,
    // ten[0], is dropped instead. C has no entries, so its run takes the real clock, unaffected by
    // B's entry dated ahead + 1000.
    append_history(run("A"), sink_);
    append_history(run("C"), sink_);

    auto entries = listed("A");
    ASSERT_EQ(entries.size(), 10u);
    EXPECT_EQ(entries.front().version, "1700000000000");
    EXPECT_TRUE(entries.front().created_at_ms == ahead + 10);
    EXPECT_EQ(entries.back().id, ten[1].id);
    auto other = listed("C");
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other.front().created_at_ms >= before && other.front().created_at_ms < ahead);
}

TEST_F(History, RetentionCoversEveryDeploymentInTheFile)
{
    std::vector<HistoryEntry> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back(entry("A", i * 1000));
    write_file(json::write_pretty(twelve));

    // Listing does not trim: all twelve come back, newest first.
    auto before = listed("A");
    ASSERT_EQ(before.size(), 12u);
    EXPECT_EQ(before.front().id, "hist-A-12000");
    EXPECT_EQ(before.back().id, "hist-A-1000");

    // Appending for B also trims A to ten. Thirteen entries become eleven, A loses 1000 and 2000,
    // and B, being newest, is first in the file.
    append_history(run("B"), sink_);
    auto entries = load_history();
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 11u);
    EXPECT_EQ(entries->front().deployment_id, "B");
    EXPECT_EQ(listed("A").back().id, "hist-A-3000");
}

TEST_F(History, EqualTimesKeepFileOrderAndIdsMatchExactly)
{
    write_file(json::write_compact(std::vector<HistoryEntry>{entry("A", 5, "first"), entry(" A ", 9, "spaced"),
        entry("", 1, "blank"), entry("A", 5, "second"), entry("a", 7, "lower"), entry("A", 6, "newest")}));
    // Deployment ids match exactly, so " A ", "a" and "" are separate deployments. The two entries
    // tied at 5 keep their file order.
    EXPECT_EQ(ids(listed("A")), (std::vector<std::string>{"newest", "first", "second"}));
    EXPECT_EQ(ids(listed(" A ")), std::vector<std::string>{"spaced"});
    EXPECT_EQ(ids(listed("")), std::vector<std::string>{"blank"});
    EXPECT_TRUE(listed("B").empty());

    std::vector<HistoryEntry> tied = {entry("A", 5, "old"), entry("A", 5, "new")};
    order_and_trim_history(tied);
    // Sorting keeps equal times in their original order.
    EXPECT_EQ(ids(tied), (std::vector<std::string>{"old", "new"}));
}

TEST_F(History, UnknownKeysAreIgnoredAndGoneAfterTheNextAppend)
{
    // Unknown keys, both top-level and inside an image, are accepted on read. The rewrite after an
    // append serializes only known fields, so both vanish.
    write_file(R"j([{"id":"h1","deploymentId":"A","version":"1","createdAtMs":1,"remotePath":"/","project":"p",
        "composeYaml":"x","images":[{"service":"web","image":"w:kestravine-1","note":"kept?"}],"comment":"hand-made"}])j");
    EXPECT_EQ(ids(listed("A")), std::vector<std::string>{"h1"});
    append_history(run("A"), sink_);
    EXPECT_EQ(read_file().find("hand-made"), std::string::npos);
    EXPECT_EQ(read_file().find("kept?"), std::string::npos);
    EXPECT_EQ(ids(listed("A")).size(), 2u);
}

TEST_F(History, ADamagedFileIsRejectedAndNeverOverwritten)
{
    // Every field but createdAtMs, so each case adds its own value or leaves it out.
    const std::string valid_entry = R"j("id":"h","deploymentId":"A","version":"1","remotePath":"/","project":"p","composeYaml":"x","images":[])j";
    struct Case {
        std::string text;
        std::string message;
    } const cases[] = {
        {" \n", "deploy-history.json 파싱 실패: EOF while parsing a value at line 2 column 0"},
        {"{}", "deploy-history.json 파싱 실패: invalid type: map, expected a sequence at line 1 column "},
        {"[{" + valid_entry + "}]", "deploy-history.json 파싱 실패: missing field `createdAtMs`"},
        {"[{" + valid_entry + ",\"createdAtMs\":\"5\"}]", "deploy-history.json 파싱 실패: invalid type: string \"5\", expected u128"},
        {"[{" + valid_entry + ",\"createdAtMs\":-5}]", "deploy-history.json 파싱 실패: invalid value: integer `-5`, expected u128"},
        {"[{" + valid_entry + ",\"createdAtMs\":1.5}]", "deploy-history.json 파싱 실패: invalid type: floating point `1.5`, expected u128"},
        {"[[\"h\",\"A\",\"1\",5,\"/\",\"p\",\"x\"]]", "deploy-history.json 파싱 실패: invalid length 7, expected struct HistoryEntry with 8 elements"},
    };
    for (const Case& c : cases) {
        write_file(c.text);
        auto listed_text = history_list("A");
        ASSERT_FALSE(listed_text.has_value()) << c.text;
        EXPECT_TRUE(listed_text.error().starts_with(c.message)) << listed_text.error();

        // A fresh sink for each case, so the one expected log line belongs to this case.
        testing::RecordingSink sink;
        append_history(run("A"), sink);
        ASSERT_EQ(sink.log_payloads().size(), 1u);
        // Log payloads are JSON strings, decoded here before comparing with the warning text.
        auto log = json::read_text<std::string>(sink.log_payloads().front());
        EXPECT_EQ(log, fmt::format("⚠ 히스토리 저장 실패: {}\n", listed_text.error()));
        // A failed append leaves the damaged file byte for byte as it was.
        EXPECT_EQ(read_file(), c.text);
    }
}

TEST_F(History, RunsThatFinishTogetherAreAllRecorded)
{
    std::vector<std::thread> runs;
    // Eight distinct deployments appended at once. Finding all eight and no logged event shows
    // that no append lost another's write.
    for (int i = 0; i < 8; ++i)
        runs.emplace_back([this, i] { append_history(run(fmt::format("D{}", i)), sink_); });
    for (std::thread& t : runs)
        t.join();
    EXPECT_TRUE(sink_.events().empty());
    auto entries = load_history();
    ASSERT_TRUE(entries.has_value()) << entries.error();
    EXPECT_EQ(entries->size(), 8u);
}

}
}
