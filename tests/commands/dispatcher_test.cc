/*
 * Exercises the command dispatcher: exact name lookup in command_table, argument decoding errors,
 * the AtOnce and Task modes, and the Call object that guarantees a single reply. The Dispatcher
 * fixture builds Services from a DeployState, an event sink that fails the test on any event, and
 * a Runtime. start_on turns the reply into a promise, so each test waits on the Answer with a
 * timeout. Record commands write under the temporary home that TempHome sets up.
 */
#include "commands/dispatcher.h"

#include <future>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>

#include "commands/command_table.h"
#include "records/data_files.h"
#include "records/record_commands.h"
#include "support/temporary_home.h"

namespace kv::commands {
namespace {

using namespace std::chrono_literals;

// Lets Services be built without a real sink, while any event becomes a test failure.
class NoEvents final : public engine::EventSink {
public:
    void emit(std::string_view, std::string_view) override { ADD_FAILURE() << "record commands emit no events"; }
};

// The payload defaults to an empty JSON object, which commands without required keys accept.
Request request_of(std::string name, Responder respond, std::string payload_json = "{}")
{
    Request request;
    request.name = std::move(name);
    request.payload_json = std::move(payload_json);
    request.reply = reply_with(std::move(respond));
    return request;
}

class Dispatcher : public testing::TempHome {
protected:
    std::future<Answer> start(std::string command, std::string_view args) { return start_on(services_, std::move(command), args); }
    std::future<Answer> start_on(Services& services, std::string command, std::string_view args)
    {
        // Checks the test's own input, so a malformed args string is not mistaken for a dispatcher
        // failure.
        EXPECT_TRUE(json::parse_value(args)) << args;
        // The promise is held through a shared_ptr so the capturing lambda stays copyable and the
        // promise lives until the command answers on another thread.
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        invoke_handler(
            request_of(
                std::move(command), [promise](Answer answer) { promise->set_value(std::move(answer)); },
                std::string(args)),
            services);
        return future;
    }
    Answer call(std::string command, std::string_view args = "{}")
    {
        auto future = start(std::move(command), args);
        // Ten seconds bounds how long the check waits before it reports a hung command.
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    }

    engine::DeployState state_;
    NoEvents events_;
    Runtime runtime_{4};
    Services services_{state_, events_, runtime_};
};

TEST_F(Dispatcher, NamesMatchExactlyOrAreNotFound)
{
    // Lookup is exact: a different case, surrounding spaces, the empty name and a plugin-style
    // name all miss, and the error embeds the name as given.
    for (std::string name : {"Servers_list", " servers_list", "servers_list ", "SERVERS_LIST", "", "plugin:x|y"})
        EXPECT_EQ(call(name), Answer(fail("Command " + name + " not found"))) << name;
    // With no data files yet, the list is an empty array.
    EXPECT_EQ(call("servers_list"), Answer("[]"));
}

TEST_F(Dispatcher, UnknownNameLeavesTheRequestToTheCaller)
{
    int answers = 0;
    Request request = request_of("nope", [&](Answer) { ++answers; });
    // For an unknown name dispatch_command returns false, sends no answer and leaves both name and
    // reply in place for the caller.
    EXPECT_FALSE(dispatch_command(request, services_));
    EXPECT_EQ(request.name, "nope");
    ASSERT_TRUE(request.reply);
    EXPECT_EQ(answers, 0);
}

TEST_F(Dispatcher, TableHoldsEveryCommandOfTheAppOnce)
{
    // All twenty-three command names. The loop checks that the table has no extras and no
    // duplicates, and that deploy_cancel is the only AtOnce command.
    const std::set<std::string_view> names{"deploy", "deploy_cancel", "rollback", "test_connection", "history_list",
        "load_compose_by_path", "parse_compose", "servers_list", "server_load", "server_save", "server_delete",
        "compose_list", "compose_load", "compose_save", "compose_delete", "deployments_list", "deployment_load",
        "deployment_save", "deployment_delete", "prefs_get", "prefs_set", "settings_export", "settings_import"};
    std::set<std::string_view> seen;
    for (const auto& command : command_table()) {
        EXPECT_TRUE(names.contains(command.name)) << command.name;
        EXPECT_TRUE(seen.insert(command.name).second) << command.name << " twice";
        EXPECT_EQ(command.mode == Mode::AtOnce, command.name == "deploy_cancel") << command.name;
    }
    // Set equality also catches a command that is missing from the table.
    EXPECT_EQ(seen, names);
}

TEST_F(Dispatcher, AtOnceCommandAnswersOnTheCallingThreadBeforeDispatchReturns)
{
    std::optional<Answer> answer;
    std::thread::id answered_on;
    Request request = request_of("deploy_cancel", [&](Answer given) {
        answer = std::move(given);
        answered_on = std::this_thread::get_id();
    });
    // deploy_cancel runs inline: null arrives on this thread before dispatch_command returns, and
    // the cancel flag in DeployState is already set.
    ASSERT_TRUE(dispatch_command(request, services_));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, Answer("null"));
    EXPECT_EQ(answered_on, std::this_thread::get_id());
    EXPECT_TRUE(state_.cancel_requested.load());
}

TEST_F(Dispatcher, ArgumentErrorsUseTheShellTexts)
{
    struct Case {
        std::string command;
        std::string_view args;
        std::string_view error;
    };
    // Each message reads invalid args `key` for command `name`: cause. A non-object payload such
    // as [] is treated like a missing key, and struct decode errors name the expected struct.
    const Case cases[] = {
        {"server_load", "{}", "invalid args `id` for command `server_load`: command server_load missing required key id"},
        {"server_load", "[]", "invalid args `id` for command `server_load`: command server_load missing required key id"},
        {"server_load", R"({"id":5})", "invalid args `id` for command `server_load`: invalid type: integer `5`, expected a string"},
        {"server_save", R"({"server":{"name":"n"}})", "invalid args `server` for command `server_save`: missing field `sshConfig`"},
        {"compose_save", R"({"profile":[]})",
            "invalid args `profile` for command `compose_save`: invalid length 2, expected struct ComposeProfile with 4 elements"},
        {"deployment_save", R"({"dep":null})", "invalid args `dep` for command `deployment_save`: invalid type: null, expected struct Deployment"},
        {"prefs_set", R"({"prefs":{"lastServerId":1}})", "invalid args `prefs` for command `prefs_set`: invalid type: integer `1`, expected a string"},
        {"settings_import", "{}", "invalid args `path` for command `settings_import`: command settings_import missing required key path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.command, c.args), Answer(fail(std::string(c.error)))) << c.command << " " << c.args;
    // Arguments that fail to decode never reach the record code, so the data directory is never
    // created.
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
    // Keys a command does not read are ignored.
    EXPECT_EQ(call("servers_list", R"({"unused":[1,2]})"), Answer("[]"));
}

TEST_F(Dispatcher, ABytesPayloadCarriesNoArguments)
{
    auto call_with_bytes = [&](std::string command) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        Request request = request_of(std::move(command), [promise](Answer answer) { promise->set_value(std::move(answer)); });
        // A bytes payload carries no keys. A command that needs one rejects with a dedicated text,
        // and one that needs none still runs.
        request.payload_is_bytes = true;
        invoke_handler(std::move(request), services_);
        EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
        return future.get();
    };
    EXPECT_EQ(call_with_bytes("server_load"),
        Answer(fail("invalid args `id` for command `server_load`: command server_load expected a value for key id "
                    "but the IPC call used a bytes payload")));
    EXPECT_EQ(call_with_bytes("servers_list"), Answer("[]"));
}

TEST_F(Dispatcher, FiftySavesStartedTogetherKeepFiftyRecords)
{
    std::vector<std::future<Answer>> answers;
    for (int i = 0; i < 50; ++i)
        answers.push_back(start("server_save",
            R"({"server":{"name":"s)" + std::to_string(i) + R"(","sshConfig":{"host":"h","username":"u"}}})"));
    std::set<std::string> ids;
    for (auto& answer : answers) {
        ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
        auto id = answer.get();
        ASSERT_TRUE(id) << id.error();
        // Each save answers with its new id as a JSON string; fifty distinct ids mean no two saves
        // were given the same one.
        ids.insert(json::read_text<std::string>(*id).value());
    }
    EXPECT_EQ(ids.size(), 50u);
    auto stored = records::servers_list();
    ASSERT_TRUE(stored);
    std::set<std::string> stored_ids;
    for (const auto& summary : *stored)
        stored_ids.insert(summary.id);
    // The file holds exactly the answered ids, so no concurrent save overwrote another's record.
    EXPECT_EQ(stored_ids, ids);
    EXPECT_EQ(stored->size(), 50u);
}

TEST_F(Dispatcher, ASaveWaitingOnTheFileLockLeavesTheWorkersFree)
{
    // A single worker: if the waiting save occupied it, servers_list could never run.
    Runtime one_worker(1);
    Services services{state_, events_, one_worker};
    // The optional lets reset() release the servers file lock partway through the test.
    auto held = std::make_optional(records::DataFileLock::acquire(records::servers_file));
    ASSERT_TRUE(*held);
    auto save = start_on(services, "server_save", R"({"server":{"name":"s","sshConfig":{"host":"h","username":"u"}}})");
    auto list = start_on(services, "servers_list", "{}");
    // The list answers while the save is still blocked, so the wait for the lock does not occupy
    // the only worker.
    ASSERT_EQ(list.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(list.get(), Answer("[]"));
    // After fifty milliseconds the save is still waiting; releasing the lock then lets it finish
    // successfully.
    EXPECT_EQ(save.wait_for(50ms), std::future_status::timeout);
    held.reset();
    ASSERT_EQ(save.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(save.get());
}

TEST(Call, AnswersExactlyOnceEvenWhenDroppedUnanswered)
{
    engine::DeployState state;
    NoEvents events;
    Runtime runtime(1);
    Services services{state, events, runtime};
    std::vector<Answer> answers;
    {
        // The moved-from Call must not answer. The moved-to Call, dropped without resolve or
        // reject, answers once with a failure that names the command.
        Call call("x", json::Value{}, services, reply_with([&](Answer answer) { answers.push_back(std::move(answer)); }));
        Call moved = std::move(call);
    }
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Answer(fail("command x ended without an answer")));
    {
        Call call("y", json::Value{}, services, reply_with([&](Answer answer) { answers.push_back(std::move(answer)); }));
        // After resolve, the later reject is ignored, so only 1 is delivered.
        call.resolve("1");
        call.reject("late");
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], Answer("1"));
}

TEST_F(Dispatcher, WhateverABodyThrowsRejectsTheCallOnceAndTheRuntimeGoesOn)
{
    // The bodies throw a std::exception, throw a non-exception value, throw after answering, and
    // throw inside the blocking pool, once with a custom failure text and once without.
    const Command throwing[] = {
        {"alloc", Mode::Task, [](Call) -> Status { throw std::bad_alloc(); }},
        {"thrown_int", Mode::Task, [](Call) -> Status { throw 7; }},
        {"after_answer", Mode::Task, [](Call call) -> Status {
             call.resolve("1");
             throw std::runtime_error("late");
         }},
        {"blocking", Mode::Task, [](Call call) -> Status {
             call.answer_from_blocking_pool([]() -> Answer { throw std::bad_alloc(); });
             return {};
         }},
        {"described_task", Mode::Task, [](Call call) -> Status {
             call.answer_from_blocking_pool([]() -> Answer { throw std::runtime_error("worker lost"); },
                 [](std::string_view cause) { return "task: " + std::string(cause); });
             return {};
         }},
    };
    // A std::exception gives its what() text after command <name> failed:, and any other value
    // gives unknown failure. A throw after resolve is swallowed. A describe function passed to
    // answer_from_blocking_pool replaces the default text.
    const Answer expected[] = {
        fail("command alloc failed: std::bad_alloc"),
        fail("command thrown_int failed: unknown failure"),
        Answer("1"),
        fail("command blocking failed: std::bad_alloc"),
        fail("task: worker lost"),
    };
    for (size_t index = 0; index < std::size(throwing); ++index) {
        auto answers = std::make_shared<std::vector<Answer>>();
        auto promise = std::make_shared<std::promise<void>>();
        auto done = promise->get_future();
        Call call(std::string(throwing[index].name), json::Value{}, services_, reply_with([answers, promise](Answer answer) {
            answers->push_back(std::move(answer));
            promise->set_value();
        }));
        start_command(throwing[index], std::move(call));
        ASSERT_EQ(done.wait_for(10s), std::future_status::ready) << throwing[index].name;
        // The pause gives a second, wrong answer time to arrive before the count is checked.
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(answers->size(), 1u) << throwing[index].name;
        EXPECT_EQ(answers->front(), expected[index]) << throwing[index].name;
    }
    // The shared runtime still serves commands after every one of these throws.
    EXPECT_EQ(call("servers_list"), Answer("[]"));
}

}
}
