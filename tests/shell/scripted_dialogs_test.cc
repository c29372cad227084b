/*
 * Tests drive DialogFacility through a scripted presenter. The presenter takes one answer line per
 * dialog from a per-test file and logs each dialog's options together with the raw answer. ask
 * sends one dialog request and returns either its resolved JSON or "rejected: " plus the message.
 * The cases cover skipped blank lines, running out of lines, lines appended later, answers that do
 * not fit the dialog, and how missing options appear in the log.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/dialog_facility.h"
#include "shell/scripted_dialogs.h"
#include "support/fake_reply.h"

namespace kv::shell {
namespace {

using testing::make_request;

std::filesystem::path answers_file()
{
    // The name combines the process id and the current test name, so concurrent runs and separate
    // tests never share a file.
    return std::filesystem::temp_directory_path() / ("kv-dialog-answers-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}

class ScriptedDialogs : public ::testing::Test {
protected:
    // Removing the file at both ends means each test starts with no answers and leaves none
    // behind. file and log are declared before facility, so both exist when the presenter captures
    // them.
    ScriptedDialogs() { std::filesystem::remove(file); }
    ~ScriptedDialogs() override { std::filesystem::remove(file); }

    void append(const std::string& text)
    {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the next dialog reads.
        std::ofstream(file, std::ios::app) << text;
    }

    // The page's answer to one dialog, as the facility resolves it.
    std::string ask(const char* command, const char* args)
    {
        auto [request, answer] = make_request(std::string("plugin:dialog|") + command, args);
        facility.call(command, std::move(request));
        EXPECT_EQ(answer->count, 1);
        // An unresolved request yields "rejected: " plus the rejection text, or an empty text if
        // there was none.
        return answer->resolved.value_or("rejected: " + answer->rejected.value_or(""));
    }

    std::filesystem::path file = answers_file();
    std::vector<std::string> log;
    DialogFacility facility{make_scripted_dialog_presenter(
        file, [this](std::string_view line) { log.emplace_back(line); })};
};

const char* const confirm = R"({"message":"Delete?","title":"Delete web","kind":"warning","buttons":"OkCancel"})";
const char* const pick = R"({"filters":[{"name":"Docker Compose","extensions":["yml","yaml"]}],"multiple":false,"directory":false,"defaultPath":"/srv/app"})";

TEST_F(ScriptedDialogs, AnswersEachDialogWithTheNextLine)
{
    // The empty and whitespace-only lines are skipped, so the second dialog gets the list. For a
    // message with OkCancel, true means "Ok" and false means "Cancel". Once the lines run out, a
    // message resolves "Cancel" and an open resolves null.
    append("\"/srv/app/docker-compose.yml\"\n\n  \n[\"/a\",\"/b\"]\nnull\ntrue\nfalse\n");
    append("\"/home/u/kestravine-settings.json\"\n");
    struct Case {
        const char* command;
        const char* args;
        const char* answer;
    };
    const Case cases[] = {
        {"open", pick, R"("/srv/app/docker-compose.yml")"},
        {"open", R"({"multiple":true})", R"(["/a","/b"])"},
        {"open", pick, "null"},
        {"message", confirm, R"("Ok")"},
        {"message", confirm, R"("Cancel")"},
        {"save", R"({"defaultPath":"kestravine-settings.json"})", R"("/home/u/kestravine-settings.json")"},
        {"message", confirm, R"("Cancel")"}, // no line left: closed
        {"open", pick, "null"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ask(c.command, c.args), c.answer) << c.command << " " << c.args;
    ASSERT_EQ(log.size(), std::size(cases));
    // The log lists the options in a fixed order with defaults filled in, and spells "OkCancel" as
    // a button list. The answer is logged raw (true), not as the button it became.
    EXPECT_EQ(log[0],
        R"(kestravine: test dialog open {"title":"","defaultPath":"/srv/app","filters":[{"name":"Docker Compose","extensions":["yml","yaml"]}],"multiple":false,"directory":false} -> "/srv/app/docker-compose.yml")");
    EXPECT_EQ(log[3],
        R"(kestravine: test dialog message {"message":"Delete?","title":"Delete web","kind":"warning","buttons":["Ok","Cancel"]} -> true)");
    EXPECT_TRUE(log[5].starts_with("kestravine: test dialog save {\"title\":\"\",\"defaultPath\":\"kestravine-settings.json\""))
        << log[5];
    EXPECT_TRUE(log[6].ends_with(" -> null")) << log[6];

    // Lines appended while the app runs answer the next dialogs.
    append("\"/late.yml\"\n");
    // The presenter keeps its place in the file, so a line appended after the earlier answers
    // serves the next dialog.
    EXPECT_EQ(ask("open", pick), R"("/late.yml")");
}

TEST_F(ScriptedDialogs, LogsTheOptionsAsTheFacilityReadThem)
{
    struct Case {
        const char* command;
        const char* args;
        const char* logged;
    };
    // The file is empty, so every dialog answers null. The logs show the defaults: title "",
    // defaultPath null, filters [], kind "info", a filter without extensions given [], and
    // "YesNoCancel" expanded to three buttons.
    const Case cases[] = {
        {"open", R"({"multiple":true,"directory":true})",
            R"(open {"title":"","defaultPath":null,"filters":[],"multiple":true,"directory":true})"},
        {"save",
            R"({"title":"Export","defaultPath":"kv.json","filters":[{"name":"JSON","extensions":["json"]},{"name":"All"}]})",
            R"(save {"title":"Export","defaultPath":"kv.json","filters":[{"name":"JSON","extensions":["json"]},{"name":"All","extensions":[]}],"multiple":false,"directory":false})"},
        {"message", R"({"message":"Line \"one\"\n","buttons":"YesNoCancel"})",
            R"(message {"message":"Line \"one\"\n","title":"","kind":"info","buttons":["Yes","No","Cancel"]})"},
    };
    for (const Case& c : cases)
        ask(c.command, c.args);
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(log[i], std::string("kestravine: test dialog ") + cases[i].logged + " -> null");
}

TEST_F(ScriptedDialogs, AnswersThatDoNotFitCancel)
{
    // Each line is used up by one dialog even when it does not fit. "not json" gives null plus an
    // extra log line. A path answering a message gives "Cancel". false on a single-button message
    // gives "Ok". The unterminated object line is still read. Eight dialogs plus the not-JSON note
    // make nine log lines.
    EXPECT_EQ(ask("open", pick), "null") << "a missing file has no lines";
    append("not json\ntrue\n\"/a.yml\"\n[\"/a\",3]\nfalse\ntrue\n{\"path\":\"/x\"}");
    EXPECT_EQ(ask("open", pick), "null");
    EXPECT_EQ(ask("open", pick), "null") << "a boolean is no path";
    EXPECT_EQ(ask("message", confirm), R"("Cancel")") << "a path is no button";
    EXPECT_EQ(ask("open", R"({"multiple":true})"), "null") << "a list with a non-text";
    EXPECT_EQ(ask("message", R"({"message":"Saved"})"), R"("Ok")") << "one button: false closes";
    EXPECT_EQ(ask("message", R"({"message":"m","buttons":"YesNoCancel"})"), R"("Yes")");
    EXPECT_EQ(ask("save", R"({})"), "null") << "an unterminated last line still counts";
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[1].rfind("kestravine: test dialog answer 1 is not JSON (", 0), 0u) << log[1];
    EXPECT_TRUE(log[2].ends_with(" -> null")) << log[2];
}
}
}
