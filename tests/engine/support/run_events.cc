/*
 * Turns a RecordingSink's events into readable lines or decoded log text for assertions.
 * LocalFakeBin owns one process-wide directory of fake programs and puts it first on the engine's
 * cached login path.
 */
#include "support/run_events.h"

#include "engine/local/login_path.h"
#include "json/value.h"
#include "support/fake_program.h"
#include "support/temporary_home.h"

namespace kv::testing {

namespace {

std::string decode(const std::string& payload)
{
    // Bad JSON becomes a visible marker in the output instead of failing, so a test's expected
    // lines show the raw payload.
    auto value = json::parse_value(payload);
    if (!value)
        return "<bad json: " + payload + ">";
    return value->text;
}

std::string describe_step(const std::string& payload)
{
    auto value = json::parse_value(payload);
    if (!value)
        return "<bad json: " + payload + ">";
    std::string line = "step ";
    // A missing key shows as "?". For example {"step":"start","status":"active"} becomes "step
    // start active", and a "detail" key adds ": " and its text.
    line += value->find("step") ? value->find("step")->text : "?";
    line += " ";
    line += value->find("status") ? value->find("status")->text : "?";
    if (const json::Value* detail = value->find("detail"))
        line += ": " + detail->text;
    return line;
}

}

std::vector<std::string> describe_events(const RecordingSink& sink)
{
    std::vector<std::string> lines;
    for (const auto& event : sink.events())
        lines.push_back(event.name == "deploy-log" ? "log " + decode(event.payload) : describe_step(event.payload));
    return lines;
}

std::vector<std::string> log_texts(const RecordingSink& sink)
{
    std::vector<std::string> texts;
    for (const auto& payload : sink.log_payloads())
        texts.push_back(decode(payload));
    return texts;
}

std::string joined_log(const RecordingSink& sink)
{
    std::string text;
    for (const auto& chunk : log_texts(sink))
        text += chunk;
    return text;
}

LocalFakeBin& LocalFakeBin::get()
{
    // A function-local static is built once, safely even with concurrent first calls, and lives
    // until the process exits.
    static LocalFakeBin instance;
    return instance;
}

LocalFakeBin::LocalFakeBin()
    : directory_("kv-fake-bin")
{
    // The temporary HOME exists only during construction. The profile written there must be read
    // when the login path is computed and cached on the next line, because later lookups reuse
    // that cache.
    TemporaryHome home;
    put_first_on_login_path(home.path(), directory_.path());
    engine::cached_login_path();
}

void LocalFakeBin::install(std::string_view name, std::string_view script) const
{
    write_script(directory_.path() / name, script);
}

void LocalFakeBin::remove(std::string_view name) const
{
    // This overload returns false for a name that is not there, but throws on other filesystem
    // errors.
    std::filesystem::remove(directory_.path() / name);
}

}
