/*
 * Tests check how RequestRouter sends a request by its name. Plain names go to the command
 * handler. Names of the form "plugin:facility|command" pass an ACL check on the window label and
 * then go to a registered facility. A request with any key other than the constructor's is dropped
 * with a diagnostic and no answer. The fixture registers echo facilities and a handler that
 * answers only "servers_list", so each reply shows where a request went. Further tests cover
 * requests dropped unanswered, answers given twice, and the default permission list that
 * build_app_context produces.
 */
#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/request_router.h"
#include "support/fake_reply.h"

namespace kv::shell {
namespace {

using testing::make_request;

// A facility that answers every command with its own name, so a test sees where a call went.
class EchoFacility : public Facility {
public:
    explicit EchoFacility(std::string name)
        : name_(std::move(name))
    {
    }
    std::string_view name() const override { return name_; }
    void call(std::string_view command, Request request) override
    {
        // The answer is a JSON string of the form "facility/command". For example, dialog's
        // "message" resolves to "\"dialog/message\"", which the routing table expects verbatim.
        request.reply->resolve("\"" + name_ + "/" + std::string(command) + "\"");
    }

private:
    std::string name_;
};

class Router : public ::testing::Test {
protected:
    // The router takes the key "KEY" and the context's permissions. The callback collects each
    // diagnostic line, so a test can check that routing logged nothing, or exactly one line per
    // dropped request.
    Router()
        : router("KEY", build_app_context()->permissions,
            [this](std::string_view line) { diagnostics.emplace_back(line); })
    {
        // "updater" is not registered here, so a granted updater command passes the ACL but finds
        // no facility.
        for (const char* name : {"single-instance", "opener", "process", "dialog", "app"}) {
            router.add_facility(std::make_shared<EchoFacility>(name));
        }
        // Returning false hands the name back to the router. The table shows such names end as
        // "Command <name> not found", with no trimming or case folding.
        router.set_command_handler([this](Request& request) {
            if (request.name != "servers_list") {
                return false;
            }
            // Records only the names the handler accepted, so the key test can show that a dropped
            // request never reached it.
            handled.push_back(request.name);
            request.reply->resolve("[]");
            return true;
        });
    }

    RequestRouter router;
    std::vector<std::string> diagnostics;
    std::vector<std::string> handled;
};

TEST_F(Router, SendsEachNameWhereItBelongs)
{
    struct Case {
        std::string name;
        std::optional<std::string> resolved;
        std::optional<std::string> rejected;
    };
    const Case cases[] = {
        {"servers_list", "[]", std::nullopt},
        {"plugin:dialog|message", "\"dialog/message\"", std::nullopt},
        {"plugin:opener|open_url", "\"opener/open_url\"", std::nullopt},
        {"plugin:app|version", "\"app/version\"", std::nullopt},
        {"no_such", std::nullopt, "Command no_such not found"},
        {"Servers_list", std::nullopt, "Command Servers_list not found"},
        {" servers_list", std::nullopt, "Command  servers_list not found"},
        {"plugin:dialog|confirm", std::nullopt, "Command plugin:dialog|confirm not allowed by ACL"},
        {"plugin:nobody|thing", std::nullopt, "Command plugin:nobody|thing not allowed by ACL"},
        {"plugin:dialog", std::nullopt, "Command plugin:dialog not allowed by ACL"},
        // Granted, but the facility is not part of this build.
        {"plugin:updater|check", std::nullopt, "plugin updater not found"},
        {"plugin:updater|download_and_install", std::nullopt, "plugin updater not found"},
    };
    // Every case must be answered exactly once, either resolved or rejected. The ACL check comes
    // before the facility lookup: the ungranted "plugin:nobody|thing" is "not allowed by ACL",
    // while the granted "plugin:updater|check" gets "plugin updater not found".
    for (const Case& c : cases) {
        auto [request, answer] = make_request(c.name);
        router.route("KEY", std::move(request));
        EXPECT_EQ(answer->count, 1) << c.name;
        EXPECT_EQ(answer->resolved, c.resolved) << c.name;
        EXPECT_EQ(answer->rejected, c.rejected) << c.name;
    }
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(Router, DropsARequestWithAnotherKeyUnansweredAndSaysSo)
{
    // Only an exact "KEY" passes, so the empty key, a trailing space and lower case all fail. Each
    // failing request stays unanswered (count 0) and adds one diagnostic line, four in all.
    for (std::string key : {"WRONG", "", "KEY ", "key"}) {
        auto [request, answer] = make_request("servers_list");
        router.route(key, std::move(request));
        EXPECT_EQ(answer->count, 0) << key;
    }
    EXPECT_TRUE(handled.empty());
    ASSERT_EQ(diagnostics.size(), 4u);
    EXPECT_EQ(diagnostics[0],
        "kestravine: dropped a request for `servers_list` that carried an invalid invoke key");
}

// Keeps the requests for "restart" to answer later and drops every other one unanswered.
class SilentFacility : public Facility {
public:
    std::string_view name() const override { return "process"; }
    void call(std::string_view command, Request request) override
    {
        // Requests for any other command are destroyed unanswered when call returns.
        if (command == "restart")
            kept.push_back(std::move(request));
    }
    std::vector<Request> kept;
};

TEST(RouterReplies, ADroppedRequestRejectsAsADroppedCommandCallDoes)
{
    RequestRouter router("KEY", build_app_context()->permissions, [](std::string_view) {});
    auto silent = std::make_shared<SilentFacility>();
    router.add_facility(silent);
    // Claims every request by returning true, but moves it into a local that is destroyed without
    // an answer.
    router.set_command_handler([](Request& request) {
        Request dropped = std::move(request);
        return true;
    });
    struct Case {
        std::string name;
        std::string rejected;
    };
    // A request destroyed unanswered is expected to reject with "command <name> ended without an
    // answer", whether a facility or the handler dropped it.
    const Case cases[] = {
        {"plugin:process|exit", "command plugin:process|exit ended without an answer"},
        {"servers_list", "command servers_list ended without an answer"},
    };
    for (const Case& c : cases) {
        auto [request, answer] = make_request(c.name);
        router.route("KEY", std::move(request));
        EXPECT_EQ(answer->count, 1) << c.name;
        EXPECT_EQ(answer->rejected, c.rejected) << c.name;
    }

    // The facility keeps the restart request alive, so it stays open. The later resolve, the
    // reject after it, and the clear() that destroys it must leave exactly one answer: the first
    // one, "1".
    auto [request, answer] = make_request("plugin:process|restart");
    router.route("KEY", std::move(request));
    ASSERT_EQ(silent->kept.size(), 1u);
    EXPECT_EQ(answer->count, 0) << "a kept request is still open";
    silent->kept[0].reply->resolve("1");
    silent->kept[0].reply->reject("late");
    silent->kept.clear();
    EXPECT_EQ(answer->count, 1);
    EXPECT_EQ(answer->resolved, "1");
}

// make_request labels requests "main". Relabelling to "other" makes the same granted command fail
// the ACL.
TEST_F(Router, GrantsOnlyTheConfiguredWindow)
{
    auto [request, answer] = make_request("plugin:dialog|message");
    request.window_label = "other";
    router.route("KEY", std::move(request));
    EXPECT_EQ(answer->rejected, "Command plugin:dialog|message not allowed by ACL");
}

TEST(PermissionList, HoldsTheDefaultSetsOfTheMainWindow)
{
    auto context = build_app_context();
    ASSERT_TRUE(context.has_value()) << context.error();
    const PermissionList& permissions = context->permissions;
    // The expanded default sets yield exactly 103 grants, and every one of them names the window
    // "main".
    EXPECT_EQ(permissions.grants().size(), 103u);
    for (const auto& grant : permissions.grants()) {
        EXPECT_EQ(grant.window, "main");
    }
    struct Case {
        const char* facility;
        const char* command;
        bool allowed;
    };
    const Case cases[] = {
        {"dialog", "message", true},
        {"dialog", "open", true},
        {"dialog", "save", true},
        {"dialog", "confirm", false},
        {"dialog", "ask", false},
        {"opener", "open_url", true},
        {"opener", "reveal_item_in_dir", true},
        {"opener", "open_path", false},
        {"process", "exit", true},
        {"process", "restart", true},
        {"updater", "check", true},
        {"updater", "download_and_install", true},
        {"event", "listen", true},
        {"event", "unlisten", true},
        {"app", "version", true},
        {"resources", "close", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(permissions.allows("main", c.facility, c.command), c.allowed)
            << c.facility << "|" << c.command;
    }
    EXPECT_EQ(context->opener_scope,
        (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
}

TEST(PermissionList, AnUnknownSetIsAnError)
{
    // Expansion fails as a whole if any set name is unknown, and the error names that set.
    auto grants = expand_command_sets("main", {"dialog:default", "dialog:everything"});
    ASSERT_FALSE(grants.has_value());
    EXPECT_EQ(grants.error(), "unknown command set dialog:everything");
}

}
}
