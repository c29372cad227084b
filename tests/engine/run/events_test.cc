/*
 * Checks the run's event helpers against a recording sink that keeps each event's name and JSON
 * payload. Step events carry the step name and status name, and they carry a detail only when the
 * status is error. Log chunks go out as JSON strings. report_step_error sends a step error, a done
 * error and an error log, then returns a failed result holding the message, and a sink that throws
 * on every call must not stop that sequence.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/run/events.h"
#include "support/recording_sink.h"

namespace kv::engine {
namespace {

using testing::RecordedEvent;
using testing::RecordingSink;

TEST(Events, StepPayloadCarriesADetailOnlyWithError)
{
    RecordingSink sink;
    emit_deploy_step(sink, DeployStep::TransferImages, StepStatus::Active);
    // Done drops the detail it is given.
    emit_deploy_step(sink, DeployStep::RunCompose, StepStatus::Done, "ignored");
    // An error with no detail still carries the detail key, as an empty string.
    emit_deploy_step(sink, DeployStep::Health, StepStatus::Error);
    emit_deploy_step(sink, DeployStep::TransferConfig, StepStatus::Error, "업로드 실패");
    EXPECT_EQ(sink.events(), (std::vector<RecordedEvent>{
                                 {"deploy-step", R"j({"step":"transfer-images","status":"active"})j"},
                                 {"deploy-step", R"j({"step":"run-compose","status":"done"})j"},
                                 {"deploy-step", R"j({"step":"health","status":"error","detail":""})j"},
                                 {"deploy-step", R"j({"step":"transfer-config","status":"error","detail":"업로드 실패"})j"},
                             }));
}

TEST(Events, NamesFollowThePageOrder)
{
    std::vector<std::string_view> names;
    for (DeployStep step : {DeployStep::Start, DeployStep::Build, DeployStep::TransferImages, DeployStep::TransferConfig,
             DeployStep::RunCompose, DeployStep::Health, DeployStep::Done})
        names.push_back(step_name(step));
    EXPECT_EQ(names, (std::vector<std::string_view>{"start", "build", "transfer-images", "transfer-config", "run-compose", "health", "done"}));
    EXPECT_EQ(status_name(StepStatus::Active), "active");
    EXPECT_EQ(status_name(StepStatus::Error), "error");
}

TEST(Events, LogChunksArriveUnchanged)
{
    RecordingSink sink;
    // An empty chunk is still sent, as the JSON string "".
    emit_deploy_log(sink, "");
    // Quotes, the backslash, the tab and the newlines come out escaped, while the emoji passes
    // through as its own UTF-8 bytes.
    emit_deploy_log(sink, "\n🚀 line \"quoted\" back\\slash\ttab\nnext\n");
    EXPECT_EQ(sink.log_payloads(), (std::vector<std::string>{R"j("")j", R"j("\n🚀 line \"quoted\" back\\slash\ttab\nnext\n")j"}));
}

TEST(Events, StepErrorSendsThreeEventsAndGivesTheResult)
{
    // The cases cover a plain message, an empty one whose detail and log line still appear, and
    // one with quotes, a backslash and a newline that must be escaped the same way in all three
    // payloads.
    struct Case {
        StepError error;
        std::vector<RecordedEvent> events;
    } const cases[] = {
        {{DeployStep::Start, "compose 파일 로드 실패: No such file or directory (os error 2)"},
            {{"deploy-step", R"j({"step":"start","status":"error","detail":"compose 파일 로드 실패: No such file or directory (os error 2)"})j"},
                {"deploy-step", R"j({"step":"done","status":"error","detail":"compose 파일 로드 실패: No such file or directory (os error 2)"})j"},
                {"deploy-log", R"j("\n❌ Error: compose 파일 로드 실패: No such file or directory (os error 2)\n")j"}}},
        {{DeployStep::Health, ""},
            {{"deploy-step", R"j({"step":"health","status":"error","detail":""})j"},
                {"deploy-step", R"j({"step":"done","status":"error","detail":""})j"},
                {"deploy-log", R"j("\n❌ Error: \n")j"}}},
        {{DeployStep::Build, "say \"hi\"\\\nthen"},
            {{"deploy-step", R"j({"step":"build","status":"error","detail":"say \"hi\"\\\nthen"})j"},
                {"deploy-step", R"j({"step":"done","status":"error","detail":"say \"hi\"\\\nthen"})j"},
                {"deploy-log", R"j("\n❌ Error: say \"hi\"\\\nthen\n")j"}}},
    };
    // Each case gets a fresh sink, so its three events are compared on their own.
    for (const Case& c : cases) {
        RecordingSink sink;
        records::DeployResult result = report_step_error(sink, c.error);
        EXPECT_EQ(sink.events(), c.events) << c.error.message;
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error.message);
    }
}

TEST(Events, ASinkThatThrowsDoesNotStopTheRun)
{
    struct ThrowingSink : EventSink {
        int calls = 0;
        void emit(std::string_view, std::string_view) override
        {
            ++calls;
            throw std::runtime_error("web view gone");
        }
    } sink;
    records::DeployResult result = report_step_error(sink, {DeployStep::RunCompose, "down"});
    // All three emits were attempted although each one threw, and the result still carries the
    // message.
    EXPECT_EQ(sink.calls, 3);
    EXPECT_EQ(result.error, "down");
}

}
}
