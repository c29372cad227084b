/*
 * Drives EventBatcher with a ManualLoop, so each run_pending stands for one loop turn, and records
 * the batches handed to the send callback. Events given to deliver wait for the loop's turn and
 * are then sent as one JSON array of [handler, event, id, payload] entries, with the payload
 * re-encoded as a JSON string. Until the page acknowledges a batch through batch_taken, no further
 * batch goes out. Work passed to after_delivered runs once every event delivered before it has
 * been sent, page_replaced drops unsent events, and create's optional third argument bounds batch
 * size for bursts.
 */
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "json/writer.h"
#include "shell/event_batcher.h"
#include "support/manual_loop.h"

namespace kv::shell {
namespace {

using testing::ManualLoop;

// Encodes text as a JSON string, the way the batcher encodes payloads, so the expected batches can
// be built.
std::string json_string(std::string_view text)
{
    std::string out;
    json::Writer(out, json::Layout::Compact).string(text);
    return out;
}

// What reached the page, in order: each batch as sent, and "work" where waiting work ran.
class Batches : public ::testing::Test {
protected:
    std::shared_ptr<ManualLoop> loop = std::make_shared<ManualLoop>();
    std::vector<std::string> sent;
    std::shared_ptr<EventBatcher> batcher = EventBatcher::create(loop, [this](std::string batch) { sent.push_back(std::move(batch)); });
};

TEST_F(Batches, OneTurnsEventsGoInOneCallInOrder)
{
    // The payload is already JSON text; inside the batch it becomes a string, so its quotes and \n
    // gain one more level of escaping.
    batcher->deliver(3, "deploy-log", 11, R"("line \"one\"\n")");
    batcher->deliver(4, "deploy-step", 12, R"({"step":"build"})");
    batcher->deliver(3, "deploy-log", 11, "null");
    EXPECT_TRUE(sent.empty()) << "sent before the loop's turn";
    loop->run_pending();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], R"([[3,"deploy-log",11,"\"line \\\"one\\\"\\n\""],)"
                       R"([4,"deploy-step",12,"{\"step\":\"build\"}"],)"
                       R"([3,"deploy-log",11,"null"]])");
}

TEST_F(Batches, WhatArrivesWhileThePageRunsABatchGoesInTheNextOne)
{
    // The first batch goes out at once, but the next three deliveries wait, because nothing has
    // acknowledged it yet, and then leave together.
    batcher->deliver(1, "e", 1, "1");
    loop->run_pending();
    for (int n = 2; n <= 4; ++n) {
        batcher->deliver(1, "e", 1, std::to_string(n));
        loop->run_pending();
    }
    EXPECT_EQ(sent.size(), 1u) << "a second call while the page still runs the first";
    batcher->batch_taken();
    loop->run_pending();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], R"([[1,"e",1,"2"],[1,"e",1,"3"],[1,"e",1,"4"]])");

    // Acknowledging with nothing pending sends nothing, and a later delivery goes out on its own
    // turn.
    batcher->batch_taken();
    loop->run_pending();
    EXPECT_EQ(sent.size(), 2u) << "nothing left to send";
    batcher->deliver(1, "e", 1, "5");
    loop->run_pending();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], R"([[1,"e",1,"5"]])");
}

TEST_F(Batches, WorkWaitsForTheEventsBeforeItAndNotForThoseAfter)
{
    std::vector<std::string> order;
    auto mark = [&](std::string what) { return [&order, what] { order.push_back(what); }; };
    // With nothing pending, the work runs inside after_delivered itself.
    batcher->after_delivered(mark("idle"));
    EXPECT_EQ(order, std::vector<std::string>{"idle"}) << "nothing pending: at once";

    batcher->deliver(1, "e", 1, "1");
    loop->run_pending();
    // The answer sits after event 2 and before event 3: once the first batch is taken, the next
    // batch holds only event 2 so the answer can run right after it, and event 3 waits for the
    // batch after that.
    batcher->deliver(1, "e", 1, "2");
    batcher->after_delivered(mark("answer"));
    batcher->deliver(1, "e", 1, "3");
    loop->run_pending();
    EXPECT_EQ(order.size(), 1u) << "the answer waits while its events cannot be sent";
    batcher->batch_taken();
    loop->run_pending();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], R"([[1,"e",1,"2"]])");
    EXPECT_EQ(order, (std::vector<std::string>{"idle", "answer"}));
    batcher->batch_taken();
    loop->run_pending();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2], R"([[1,"e",1,"3"]])");
}

// A burst is handed over a frame's worth at a time, one batch per page turn, and a page that
// falls far behind still gets every event, in order, with the answer after the last of them.
TEST(BatchesOfABurst, AreSizedToTheFrameAndDropNothing)
{
    auto loop = std::make_shared<ManualLoop>();
    std::vector<std::string> sent;
    // The limit is 1000; the checks below allow up to 1100 bytes per batch.
    auto batcher = EventBatcher::create(
        loop, [&](std::string batch) { sent.push_back(std::move(batch)); }, 1000);
    std::string expected;
    for (int n = 0; n < 20000; ++n) {
        std::string line = fmt::format(R"("{:06} build output\n")", n);
        batcher->deliver(1, "deploy-log", 2, line);
        expected += fmt::format(R"([1,"deploy-log",2,{}],)", json_string(line));
    }
    bool answered = false;
    batcher->after_delivered([&] { answered = true; });
    loop->run_pending();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LE(sent[0].size(), 1100u);
    std::string received;
    // Up to 2000 acknowledgements, each followed by exactly one new batch; the loop stops as soon
    // as the answer has run.
    for (size_t taken = 1; taken < 2000 && !answered; ++taken) {
        EXPECT_EQ(sent.size(), taken) << "one batch at a time";
        batcher->batch_taken();
        loop->run_pending();
    }
    EXPECT_TRUE(answered);
    EXPECT_GT(sent.size(), 500u);
    for (const auto& batch : sent) {
        EXPECT_LE(batch.size(), 1100u);
        // Stripping each batch's outer brackets and joining the batches with commas must rebuild
        // the whole sequence, so nothing is lost, repeated or reordered.
        received += batch.substr(1, batch.size() - 2) + ",";
    }
    EXPECT_EQ(received, expected);
}

// A BuildKit step that prints 20,000 lines at once, as the engine hands them on: the page takes
// one batch per frame, so the step must go in about as many frames as BuildKit takes to print it
// (some 0.25 s at frames of 45 ms), not in one per 2,200 lines.
TEST(BatchesOfABurst, TakeABuildKitStepInAFewFramesAtTheDefaultSize)
{
    auto loop = std::make_shared<ManualLoop>();
    std::vector<std::string> sent;
    auto batcher = EventBatcher::create(loop, [&](std::string batch) { sent.push_back(std::move(batch)); });
    for (int n = 0; n < 20000; ++n) {
        // Each line is about 90 characters before encoding, and at the default size all 20,000
        // must go out in at most five acknowledged batches.
        batcher->deliver(1, "deploy-log", 2,
            json_string(fmt::format("#12 0.718 {:06} {}\n", n, std::string(72, 'x'))));
    }
    size_t frames = 0;
    // Each iteration is one page frame: the sent batch is cleared and acknowledged, and the next
    // turn sends the following batch; 100 frames caps the loop.
    for (loop->run_pending(); !sent.empty() && frames < 100; loop->run_pending()) {
        ++frames;
        sent.clear();
        batcher->batch_taken();
    }
    EXPECT_LE(frames, 5u);
}

TEST_F(Batches, ANewPageDropsTheOldPagesEventsButNotTheWaitingWork)
{
    batcher->deliver(1, "e", 1, "sent");
    loop->run_pending();
    // This event is still unsent when page_replaced runs, so it is dropped, yet the waiting work
    // still runs once batch_taken arrives.
    batcher->deliver(1, "e", 1, "old page");
    bool answered = false;
    batcher->after_delivered([&] { answered = true; });
    batcher->page_replaced();
    batcher->batch_taken();
    loop->run_pending();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(answered);
}

TEST_F(Batches, ATurnAfterTheWindowIsGoneDoesNothing)
{
    batcher->deliver(1, "e", 1, "1");
    // The turn is already queued when the last owner lets go; running it afterwards sends nothing.
    batcher.reset();
    loop->run_pending();
    EXPECT_TRUE(sent.empty());
}
}
}
