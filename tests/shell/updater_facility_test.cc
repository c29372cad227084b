/*
 * Drives UpdaterFacility through its plugin commands as a page would call them: check,
 * download_and_install, download and install, and closing handles through ResourcesFacility. The
 * fixture builds a real Updater on a FakeTransport with minisign keys made for the test. Both loop
 * work and blocking work are only queued, and nothing runs until settle drains them, so a test can
 * issue a command twice before either one starts. Answers are read from the fake replies, and
 * events from RecordingDelivery in the order they were delivered.
 */
#include <deque>
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "shell/resources.h"
#include "shell/updater_facility.h"
#include "support/elf_fixture.h"
#include "support/fake_reply.h"
#include "support/fake_transport.h"
#include "support/minisign_keys.h"

namespace kv::shell {
namespace {

using testing::make_request;

// Work posted to the loop or handed to the blocking pool waits until the test runs it.
struct QueuedLoop : MainLoop {
    // Posted work is only queued; settle runs it.
    void post(std::function<void()> work) override { queue.push_back(std::move(work)); }
    std::deque<std::function<void()>> queue;
};

struct RecordingDelivery : EventDelivery {
    void deliver(uint64_t handler, std::string_view event, uint64_t, std::string_view payload) override
    {
        // Each event is kept as "handler event payload" with the sequence number dropped, so tests
        // can compare whole lists of strings.
        delivered.push_back(fmt::format("{} {} {}", handler, event, payload));
    }
    std::vector<std::string> delivered;
};

class UpdaterFacilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = folder_.path() / "kestravine";
        testing::write_file(program_, "old");
        package_ = testing::gzip(new_program_);
        // With 8-byte chunks the first test expects one Progress event per 8 bytes, the last one
        // shorter.
        transport_->chunk_size = 8;
        facility_.configure(std::make_shared<updater::Updater>(
            updater::UpdaterSettings{{"https://u.test/{{current_version}}"}, keys_.public_key(), "1.2.1",
                program_},
            transport_));
    }

    void serve_release(std::string_view signature)
    {
        // The check answer carries the signature text exactly as given, so a test can serve a
        // signature made by another key.
        transport_->serve("https://u.test/1.2.1", 200,
            fmt::format(R"({{"version":"1.3.0","notes":"Notes","pub_date":"2026-12-01T00:00:00Z",)"
                        R"("url":"https://u.test/k.gz","signature":"{}"}})",
                signature));
        transport_->serve("https://u.test/k.gz", 200, package_);
    }

    std::shared_ptr<testing::Answer> call(UpdaterFacility& facility, std::string command,
        std::string args)
    {
        // make_request returns the request together with a shared answer, which records the
        // resolved or rejected text once the facility replies.
        auto [request, answer] = make_request("plugin:updater|" + command, std::move(args));
        facility.call(command, std::move(request));
        return answer;
    }
    std::shared_ptr<testing::Answer> call(std::string command, std::string args = "{}")
    {
        return call(facility_, std::move(command), std::move(args));
    }

    // Runs queued blocking work and loop work until nothing is left.
    void settle()
    {
        // Blocking work runs before loop work; whichever queue is chosen, its front item runs, and
        // anything it queues is drained in later turns. For example, a download job in work_ posts
        // its answer to the loop, and that answer runs once work_ is empty.
        while (!work_.empty() || !loop_->queue.empty()) {
            auto& queue = work_.empty() ? loop_->queue : work_;
            // Moved out and popped before it runs, so the item is not destroyed while running and
            // new pushes leave it alone.
            auto next = std::move(queue.front());
            queue.pop_front();
            next();
        }
    }

    testing::TemporaryFolder folder_;
    std::filesystem::path program_;
    const std::string new_program_ = testing::program_with_version("1.3.0");
    std::string package_;
    testing::MinisignKeys keys_;
    std::shared_ptr<testing::FakeTransport> transport_ = std::make_shared<testing::FakeTransport>();
    std::shared_ptr<ResourceTable> resources_ = std::make_shared<ResourceTable>();
    std::shared_ptr<QueuedLoop> loop_ = std::make_shared<QueuedLoop>();
    std::shared_ptr<RecordingDelivery> delivery_ = std::make_shared<RecordingDelivery>();
    std::deque<std::function<void()>> work_;
    // Declared last because members are built in declaration order and the facility uses the ones
    // above; its blocking-work callback queues into work_ rather than running anything on another
    // thread.
    UpdaterFacility facility_{resources_, loop_, delivery_,
        [this](std::function<void()> work) { work_.push_back(std::move(work)); }};
};

TEST_F(UpdaterFacilityTest, ChecksThenInstallsWithEventsToThePagesHandler)
{
    // A 204 with an empty body means no update, and check answers it with null.
    transport_->serve("https://u.test/1.2.1", 204, "");
    auto none = call("check");
    settle();
    EXPECT_EQ(none->resolved, "null");

    serve_release(keys_.sign(package_));
    auto found = call("check");
    settle();
    // The release handle is rid 1, as the expected JSON shows.
    ASSERT_TRUE(found->resolved) << found->rejected.value_or("");
    EXPECT_TRUE(found->resolved->starts_with(
        R"({"rid":1,"currentVersion":"1.2.1","version":"1.3.0","date":"2026-12-01T00:00:00Z",)"
        R"("body":"Notes","rawJson":{"version":"1.3.0",)"))
        << *found->resolved;

    auto installed = call("download_and_install", R"({"rid":1,"onEvent":7})");
    settle();
    EXPECT_EQ(installed->resolved, "null") << installed->rejected.value_or("");
    EXPECT_EQ(testing::read_file(program_), new_program_);
    // Started carries the full length, then one Progress event per 8-byte chunk with the remainder
    // last (a 21-byte package gives 8, 8, 5), then Finished.
    std::vector<std::string> expected = {
        fmt::format(R"(7 updater://download {{"event":"Started","data":{{"contentLength":{}}}}})", package_.size())};
    for (size_t at = 0; at < package_.size(); at += 8) {
        expected.push_back(fmt::format(R"(7 updater://download {{"event":"Progress","data":{{"chunkLength":{}}}}})",
            std::min<size_t>(8, package_.size() - at)));
    }
    expected.push_back(R"(7 updater://download {"event":"Finished"})");
    EXPECT_EQ(delivery_->delivered, expected);
}

TEST_F(UpdaterFacilityTest, HandlesAreCheckedAndOneInstallationRunsAtATime)
{
    serve_release(keys_.sign(package_));
    call("check");
    settle();

    auto first = call("download_and_install", R"({"rid":1})");
    // The first installation is still only queued, yet the second is refused at once, without
    // settle.
    auto second = call("download_and_install", R"({"rid":1})");
    EXPECT_EQ(second->rejected, "an update is already being installed");
    settle();
    EXPECT_EQ(first->resolved, "null");
    // Without onEvent no events are delivered.
    EXPECT_TRUE(delivery_->delivered.empty()) << "no handler, no events";

    // download, then install with the package's handle, which is used up.
    testing::write_file(program_, "old");
    // download resolves with a new handle, 2, for the fetched bytes and leaves the program
    // untouched.
    auto downloaded = call("download", R"({"rid":1,"onEvent":3})");
    settle();
    ASSERT_EQ(downloaded->resolved, "2") << downloaded->rejected.value_or("");
    EXPECT_EQ(testing::read_file(program_), "old");
    // As a bytes handle, rid 1 names the release, so install refuses it with the same text as for
    // an unknown id.
    EXPECT_EQ(call("install", R"({"updateRid":1,"bytesRid":1})")->rejected, "resource id 1 is invalid");
    auto installed = call("install", R"({"updateRid":1,"bytesRid":2})");
    settle();
    EXPECT_EQ(installed->resolved, "null") << installed->rejected.value_or("");
    EXPECT_EQ(testing::read_file(program_), new_program_);
    // The successful install used up handle 2, so a second install no longer finds it.
    EXPECT_EQ(call("install", R"({"updateRid":1,"bytesRid":2})")->rejected, "resource id 2 is invalid");

    ResourcesFacility resources_facility(resources_);
    auto [close, closed] = make_request("plugin:resources|close", R"({"rid":1})");
    // Closing through the shared ResourceTable removes the release handle, so the updater facility
    // can no longer find it either.
    resources_facility.call("close", std::move(close));
    EXPECT_EQ(closed->resolved, "null");
    EXPECT_EQ(call("download_and_install", R"({"rid":1})")->rejected, "resource id 1 is invalid");
    // A rid given as a string is an argument error, rejected before any lookup.
    EXPECT_EQ(call("download_and_install", R"({"rid":"1"})")->rejected,
        "invalid args `rid` for command `download_and_install`: missing resource id");
    auto [again, closed_again] = make_request("plugin:resources|close", R"({"rid":1})");
    resources_facility.call("close", std::move(again));
    EXPECT_EQ(closed_again->rejected, "resource id 1 is invalid");
}

TEST_F(UpdaterFacilityTest, AFailedInstallationRejectsAndAllowsARetry)
{
    // A second key pair signs the package, so verification fails on the key id.
    testing::MinisignKeys other;
    serve_release(other.sign(package_));
    call("check");
    settle();
    auto failed = call("download_and_install", R"({"rid":1})");
    settle();
    ASSERT_TRUE(failed->rejected);
    EXPECT_TRUE(failed->rejected->starts_with("the update was signed with key ")) << *failed->rejected;
    EXPECT_EQ(testing::read_file(program_), "old");
    // After the failure the folder holds only the program; no temporary file is left behind.
    EXPECT_EQ(testing::folder_entries(folder_.path()), std::vector<std::string>{"kestravine"});

    serve_release(keys_.sign(package_));
    // This check yields rid 2, since rid 1 from the failed round was never closed.
    call("check");
    settle();
    auto retried = call("download_and_install", R"({"rid":2})");
    settle();
    EXPECT_EQ(retried->resolved, "null") << retried->rejected.value_or("");
    EXPECT_EQ(testing::read_file(program_), new_program_);

    // The facility is never configured, so check is refused; its blocking-work callback runs work
    // immediately.
    UpdaterFacility unconfigured(resources_, loop_, delivery_, [](std::function<void()> work) { work(); });
    EXPECT_EQ(call(unconfigured, "check", "{}")->rejected, "the updater is not configured");
}

}
}
