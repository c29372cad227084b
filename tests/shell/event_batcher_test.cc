#include <gtest/gtest.h>

#include "shell/event_batcher.h"
#include "support/manual_loop.h"

namespace kv::shell {
namespace {

using testing::ManualLoop;

// What reached the page, in order: each batch as sent, and "work" where waiting work ran.
class Batches : public ::testing::Test {
protected:
    std::shared_ptr<ManualLoop> loop = std::make_shared<ManualLoop>();
    std::vector<std::string> sent;
    std::shared_ptr<EventBatcher> batcher = EventBatcher::create(loop, [this](std::string batch) { sent.push_back(std::move(batch)); });
};

TEST_F(Batches, OneTurnsEventsGoInOneCallInOrder)
{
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
    batcher->after_delivered(mark("idle"));
    EXPECT_EQ(order, std::vector<std::string>{"idle"}) << "nothing pending: at once";

    batcher->deliver(1, "e", 1, "1");
    loop->run_pending();
    batcher->deliver(1, "e", 1, "2");
    batcher->after_delivered(mark("answer"));
    batcher->deliver(1, "e", 1, "3");
    loop->run_pending();
    EXPECT_EQ(order.size(), 1u) << "the answer waits while its events cannot be sent";
    batcher->batch_taken();
    loop->run_pending();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[1], R"([[1,"e",1,"2"]])");
    EXPECT_EQ(sent[2], R"([[1,"e",1,"3"]])");
    EXPECT_EQ(order, (std::vector<std::string>{"idle", "answer"}));
}

TEST_F(Batches, ANewPageDropsTheOldPagesEventsButNotTheWaitingWork)
{
    batcher->deliver(1, "e", 1, "sent");
    loop->run_pending();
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
    batcher.reset();
    loop->run_pending();
    EXPECT_TRUE(sent.empty());
}
}
}
