// Rollback runs that end before or at the connection (a server on port 1 refuses).
#include "engine/run/rollback.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "records/data_files.h"
#include "support/bed.h"
#include "support/run_events.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using ::testing::ElementsAre;

// SSH points at port 1 on localhost, where the connection is refused. Runs therefore end at or
// before connecting, and no bed is needed.
class RollbackRun : public ::testing::Test {
protected:
    void SetUp() override { ssh.host = "127.0.0.1", ssh.port = 1, ssh.username = "deployer"; }

    // Appends one history run and returns the id of the first entry loaded back. In a fresh home
    // that is this run's entry. An empty string means loading failed.
    std::string record(std::vector<VersionedImage> images)
    {
        kv::testing::RecordingSink ignored;
        // The version "1700000000000" reappears in the rollback's "Rolling back to version" log
        // line.
        append_history(HistoryRun{"dep-1", "1700000000000", "/srv/app///", "shop", "services: {}\n", std::move(images)},
            ignored);
        auto history = load_history();
        EXPECT_TRUE(history && !history->empty());
        return history ? history->front().id : "";
    }

    kv::testing::TemporaryHome home;
    kv::testing::RecordingSink sink;
    DeployState state;
    records::SshRuntime ssh;
};

TEST_F(RollbackRun, UnreadableHistoryRejectsAfterTheStart)
{
    // A history file holding only whitespace makes loading fail with a parse error.
    auto path = records::data_file_path(history_file);
    ASSERT_TRUE(path);
    std::filesystem::create_directories(path->parent_path());
    kv::testing::write_text_file(*path, "  ");
    auto result = run_rollback(sink, state, "hist-1", ssh);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), ::testing::StartsWith("deploy-history.json 파싱 실패: "));
    // The start step and its log come out before the history is read. A parse failure emits
    // nothing more and is returned as the Result's error, not as a failed outcome.
    EXPECT_THAT(kv::testing::describe_events(sink), ElementsAre("step start active", "log ↩️  Starting rollback...\n"));
}

TEST_F(RollbackRun, UnknownEntryIsAStepErrorAtStart)
{
    std::string id = record({});
    state.cancel_requested = true;
    state.build_child_pid = 4242;
    // With a leading space the id is not found, so ids are matched as given.
    auto result = run_rollback(sink, state, " " + id, ssh);
    // An unknown entry yields a successful Result whose outcome has success false, unlike the
    // parse failure above.
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->error, "히스토리 항목을 찾을 수 없습니다.");
    EXPECT_FALSE(state.cancel_requested) << "a rollback clears the flag when it starts";
    EXPECT_EQ(state.build_child_pid, 4242) << "and leaves the recorded build process alone";
    EXPECT_THAT(kv::testing::describe_events(sink),
        ElementsAre("step start active", "log ↩️  Starting rollback...\n", "step start error: 히스토리 항목을 찾을 수 없습니다.",
            "step done error: 히스토리 항목을 찾을 수 없습니다.", "log \n❌ Error: 히스토리 항목을 찾을 수 없습니다.\n"));
}

TEST_F(RollbackRun, FoundEntryMarksTheSkippedStepsThenConnects)
{
    std::string id = record({{"api", "api:1", "api:kestravine-1700000000000"}});
    auto result = run_rollback(sink, state, id, ssh);
    ASSERT_TRUE(result);
    std::string refused = "TCP 연결 실패 (127.0.0.1:1): Connection refused (os error 111)";
    EXPECT_EQ(result->error, refused);
    // Build and image transfer are marked done without running. The refusal from port 1 then fails
    // transfer-config, which is reported on both that step and done.
    EXPECT_THAT(kv::testing::describe_events(sink),
        ElementsAre("step start active", "log ↩️  Starting rollback...\n",
            "log Rolling back to version 1700000000000 (1 images)\n", "step start done", "step build done",
            "step transfer-images done", "step transfer-config active", "log \n📄 Restoring compose file...\n",
            "step transfer-config error: " + refused, "step done error: " + refused, "log \n❌ Error: " + refused + "\n"));
}

}
}
