/*
 * Checks page event listeners. EventFacility answers listen, unlisten and emit commands against a
 * shared EventRegistry, and PageEventSink carries events emitted on any thread over to the main
 * loop. There, each listener of the event's name receives the event through EventDelivery. listen
 * resolves with the new event id as text, and unlisten takes that id back together with the event
 * name. The fixture wires one registry and one recording delivery into the facility so each test
 * can call commands and then inspect what was delivered.
 */
#include <gtest/gtest.h>

#include <thread>

#include "shell/page_events.h"
#include "support/fake_reply.h"
#include "support/manual_loop.h"

namespace kv::shell {
namespace {

using testing::make_request;
using testing::ManualLoop;

struct Delivered {
    uint64_t handler;
    std::string event;
    uint64_t event_id;
    std::string payload;
    bool operator==(const Delivered&) const = default;
};

class RecordingDelivery : public EventDelivery {
public:
    void deliver(uint64_t handler, std::string_view event, uint64_t event_id,
        std::string_view payload) override
    {
        delivered.push_back({handler, std::string(event), event_id, std::string(payload)});
    }
    std::vector<Delivered> delivered;
};

class PageEvents : public ::testing::Test {
protected:
    // Returns the JSON text of the answer, or "rejected: " followed by the reason; each command
    // must be answered exactly once.
    std::string call(const std::string& command, const std::string& args)
    {
        auto [request, answer] = make_request("plugin:event|" + command, args);
        facility.call(command, std::move(request));
        EXPECT_EQ(answer->count, 1);
        return answer->resolved ? *answer->resolved : "rejected: " + answer->rejected.value_or("");
    }

    std::shared_ptr<EventRegistry> registry = std::make_shared<EventRegistry>();
    std::shared_ptr<RecordingDelivery> delivery = std::make_shared<RecordingDelivery>();
    EventFacility facility{registry, delivery};
};

TEST_F(PageEvents, EveryListenerOfTheNameUntilItUnlistens)
{
    // target is accepted but optional; every listener of deploy-step gets the event, each with its
    // own id.
    std::string first = call("listen", R"({"event":"deploy-step","target":{"kind":"Any"},"handler":7})");
    std::string second = call("listen", R"({"event":"deploy-step","handler":8})");
    call("listen", R"({"event":"deploy-log","handler":9})");
    EXPECT_NE(first, second);

    auto loop = std::make_shared<ManualLoop>();
    PageEventSink sink(loop, registry, delivery);
    // Emitting from another thread only queues the event; delivery happens on the loop's turn, in
    // registration order.
    std::thread([&] { sink.emit("deploy-step", R"({"step":"build","status":"running"})"); }).join();
    EXPECT_TRUE(delivery->delivered.empty()) << "delivered off the main loop";
    loop->run_pending();
    std::vector<Delivered> expected = {
        {7, "deploy-step", std::stoull(first), R"({"step":"build","status":"running"})"},
        {8, "deploy-step", std::stoull(second), R"({"step":"build","status":"running"})"},
    };
    EXPECT_EQ(delivery->delivered, expected);

    // Unlisten answers null, after which only handler 8 still hears deploy-step.
    EXPECT_EQ(call("unlisten", R"({"event":"deploy-step","eventId":)" + first + "}"), "null");
    delivery->delivered.clear();
    sink.emit("deploy-step", "1");
    loop->run_pending();
    ASSERT_EQ(delivery->delivered.size(), 1u);
    EXPECT_EQ(delivery->delivered[0].handler, 8u);
}

TEST_F(PageEvents, TheSinkWakesTheLoopOncePerTurnAndKeepsTheOrder)
{
    call("listen", R"({"event":"deploy-log","handler":4})");
    auto loop = std::make_shared<ManualLoop>();
    PageEventSink sink(loop, registry, delivery);
    // 500 emits made before the loop turns share a single queued turn.
    std::thread([&] {
        for (int line = 0; line < 500; ++line)
            sink.emit("deploy-log", std::to_string(line));
    }).join();
    EXPECT_EQ(loop->pending(), 1u) << "one turn for everything emitted while the loop was busy";
    loop->run_pending();
    ASSERT_EQ(delivery->delivered.size(), 500u);
    for (int line = 0; line < 500; ++line)
        EXPECT_EQ(delivery->delivered[line].payload, std::to_string(line));

    sink.emit("deploy-log", "after");
    EXPECT_EQ(loop->pending(), 1u) << "an event after the turn wakes the loop again";
    loop->run_pending();
    EXPECT_EQ(delivery->delivered.back().payload, "after");
}

TEST_F(PageEvents, UnlistenNeedsTheMatchingName)
{
    std::string id = call("listen", R"({"event":"deploy-step","handler":1})");
    // Unlisten under a different name removes nothing but is still answered.
    call("unlisten", R"({"event":"deploy-log","eventId":)" + id + "}");
    EXPECT_EQ(registry->listeners_of("deploy-step").size(), 1u);
}

TEST_F(PageEvents, EmitFromThePageReachesItsListeners)
{
    call("listen", R"({"event":"ping","handler":3})");
    // An emit from the page is delivered at once without a loop turn, and a missing payload
    // arrives as null.
    EXPECT_EQ(call("emit", R"({"event":"ping","payload":{"a":[1,"x"]}})"), "null");
    EXPECT_EQ(call("emit", R"({"event":"ping"})"), "null");
    ASSERT_EQ(delivery->delivered.size(), 2u);
    EXPECT_EQ(delivery->delivered[0].payload, R"({"a":[1,"x"]})");
    EXPECT_EQ(delivery->delivered[1].payload, "null");
}

TEST_F(PageEvents, MalformedArgumentsAreRejected)
{
    EXPECT_EQ(call("listen", R"({"handler":1})"),
        "rejected: invalid args `event` for command `listen`: missing event name");
    // The handler must be a non-negative integer: a string or -1 is reported as a missing handler
    // id.
    EXPECT_EQ(call("listen", R"({"event":"x","handler":"1"})"),
        "rejected: invalid args `handler` for command `listen`: missing handler id");
    EXPECT_EQ(call("listen", R"({"event":"x","handler":-1})"),
        "rejected: invalid args `handler` for command `listen`: missing handler id");
    EXPECT_EQ(call("unlisten", R"({"event":"x"})"),
        "rejected: invalid args `eventId` for command `unlisten`: missing event id");
    // Unknown commands are rejected with the full plugin command name, and none of the failed
    // calls registers a listener.
    EXPECT_EQ(call("nothing", R"({"event":"x"})"), "rejected: Command plugin:event|nothing not found");
    EXPECT_TRUE(registry->listeners_of("x").empty());
}
}
}
