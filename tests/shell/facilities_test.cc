#include <gtest/gtest.h>

#include "shell/dialog_facility.h"
#include "shell/opener_facility.h"
#include "support/fake_reply.h"

namespace kv::shell {
namespace {

using testing::make_request;

// Each pattern is a scheme prefix followed by *.
const std::vector<std::string> scope = {"mailto:*", "tel:*", "http://*", "https://*"};

TEST(OpenerScope, AcceptsWebMailAndTelephoneOnly)
{
    struct Case {
        const char* url;
        bool allowed;
    };
    // The scheme compares without regard to case. A bare scheme with nothing after it, an empty
    // string and a leading colon are all refused.
    const Case cases[] = {
        {"https://example.org/a?b", true},
        {"http://localhost:8080", true},
        {"HTTPS://example.org", true},
        {"mailto:a@b.c", true},
        {"tel:+8210", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://x", false},
        {"https:", false},
        {"kestravine://localhost/", false},
        {"", false},
        {":https://x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(url_in_scope(c.url, scope), c.allowed) << c.url;
    }
}

// Records each launch instead of opening anything, and prefixes folder requests with "folder ".
class RecordingLauncher : public UriLauncher {
public:
    std::expected<void, std::string> launch(const std::string& uri) override
    {
        launched.push_back(uri);
        return {};
    }
    std::expected<void, std::string> open_folder(const std::string& path) override
    {
        launched.push_back("folder " + path);
        return {};
    }
    std::vector<std::string> launched;
};

TEST(OpenerFacility, LaunchesOnlyWhatTheScopeAllows)
{
    auto launcher = std::make_shared<RecordingLauncher>();
    OpenerFacility opener(launcher);
    opener.set_scope(scope);
    struct Case {
        const char* command;
        const char* args;
        std::optional<std::string> rejected;
    };
    // reveal_item_in_dir opens the containing folder, so /srv/app/compose.yml launches folder
    // /srv/app, while a relative path is refused. Argument errors name both the key and the
    // command.
    const Case cases[] = {
        {"open_url", R"({"url":"https://example.org"})", std::nullopt},
        {"open_url", R"({"url":"file:///etc/passwd"})", "Not allowed to open url file:///etc/passwd"},
        {"open_url", R"({})",
            "invalid args `url` for command `open_url`: command open_url missing required key url"},
        {"reveal_item_in_dir", R"({"path":"/srv/app/compose.yml"})", std::nullopt},
        {"reveal_item_in_dir", R"({"path":"compose.yml"})",
            "invalid args `path` for command `reveal_item_in_dir`: expected an absolute path"},
    };
    for (const Case& c : cases) {
        auto [request, answer] = make_request(std::string("plugin:opener|") + c.command, c.args);
        opener.call(c.command, std::move(request));
        EXPECT_EQ(answer->rejected, c.rejected) << c.args;
    }
    // Only the two accepted requests reach the launcher, and they arrive in order.
    EXPECT_EQ(launcher->launched,
        (std::vector<std::string>{"https://example.org", "folder /srv/app"}));
}

TEST(MessageDialog, ButtonsFromTheirForms)
{
    struct Case {
        const char* args;
        std::vector<std::string> labels;
    };
    // Buttons may be absent (Ok alone), a preset name, an object of ok and cancel labels where a
    // missing cancel falls back to Cancel, an OkCancelCustom pair, or top-level okButtonLabel and
    // cancelButtonLabel.
    const Case cases[] = {
        {R"({"message":"m"})", {"Ok"}},
        {R"({"message":"m","buttons":"OkCancel"})", {"Ok", "Cancel"}},
        {R"({"message":"m","buttons":"YesNo"})", {"Yes", "No"}},
        {R"({"message":"m","buttons":{"ok":"삭제","cancel":"취소"}})", {"삭제", "취소"}},
        {R"({"message":"m","buttons":{"ok":"Go"}})", {"Go", "Cancel"}},
        {R"({"message":"m","buttons":{"OkCancelCustom":["A","B"]}})", {"A", "B"}},
        {R"({"message":"m","okButtonLabel":"A","cancelButtonLabel":"B"})", {"A", "B"}},
    };
    for (const Case& c : cases) {
        auto dialog = read_message_dialog(*json::parse_value(c.args));
        ASSERT_TRUE(dialog.has_value()) << c.args;
        EXPECT_EQ(dialog->labels, c.labels) << c.args;
    }
    auto dialog = read_message_dialog(
        *json::parse_value(R"({"message":"Delete?","title":"Kestravine","kind":"warning"})"));
    EXPECT_EQ(dialog->message, "Delete?");
    EXPECT_EQ(dialog->title, "Kestravine");
    EXPECT_EQ(dialog->kind, "warning");
    // A missing message or an unknown preset makes reading fail.
    EXPECT_FALSE(read_message_dialog(*json::parse_value(R"({"title":"t"})")).has_value());
    EXPECT_FALSE(read_message_dialog(*json::parse_value(R"({"message":"m","buttons":"Maybe"})")).has_value());
}

TEST(FileDialog, ReadsFiltersStartAndSelection)
{
    auto open = read_file_dialog(
        *json::parse_value(R"({"filters":[{"name":"Docker Compose","extensions":["yml","yaml"]},
            {"name":"All Files","extensions":["*"]}],"multiple":false,"directory":false,
            "defaultPath":"/srv/app"})"),
        FileDialog::Mode::Open);
    ASSERT_TRUE(open.has_value());
    ASSERT_EQ(open->filters.size(), 2u);
    EXPECT_EQ(open->filters[0].name, "Docker Compose");
    EXPECT_EQ(open->filters[0].extensions, (std::vector<std::string>{"yml", "yaml"}));
    EXPECT_EQ(open->filters[1].extensions, (std::vector<std::string>{"*"}));
    EXPECT_EQ(open->default_path, "/srv/app");
    EXPECT_FALSE(open->multiple);

    // Save arguments may be nested under options, and multiple is ignored for a save.
    auto save = read_file_dialog(
        *json::parse_value(R"({"options":{"defaultPath":"kestravine-settings-2026-01-02.json",
            "filters":[{"name":"JSON","extensions":["json"]}],"multiple":true}})"),
        FileDialog::Mode::Save);
    EXPECT_EQ(save->default_path, "kestravine-settings-2026-01-02.json");
    EXPECT_FALSE(save->multiple) << "a save dialog chooses one file";
}

// Answers every dialog at once as a person would: a fixed button, or a fixed choice of files.
class ScriptedPresenter : public DialogPresenter {
public:
    void show_message(const MessageDialog& dialog,
        std::function<void(std::optional<std::string>)> answer) override
    {
        shown.push_back(dialog.message);
        answer(button);
    }
    void show_file(const FileDialog&, std::function<void(std::vector<std::string>)> answer) override
    {
        answer(paths);
    }
    std::optional<std::string> button;
    std::vector<std::string> paths;
    std::vector<std::string> shown;
};

TEST(DialogFacility, AnswersWithTheLabelOrThePaths)
{
    auto presenter = std::make_shared<ScriptedPresenter>();
    DialogFacility facility(presenter);
    // Each command must be answered exactly once; resolved holds the JSON text of the answer.
    auto ask = [&](const char* command, const char* args) {
        auto [request, answer] = make_request(std::string("plugin:dialog|") + command, args);
        facility.call(command, std::move(request));
        EXPECT_EQ(answer->count, 1);
        return answer->resolved.value_or("rejected: " + answer->rejected.value_or(""));
    };
    presenter->button = "Ok";
    EXPECT_EQ(ask("message", R"({"message":"m","buttons":"OkCancel"})"), R"("Ok")");
    // A closed OkCancel dialog answers Cancel rather than null.
    presenter->button = std::nullopt; // closed
    EXPECT_EQ(ask("message", R"({"message":"m","buttons":"OkCancel"})"), R"("Cancel")");
    // The presenter still answers as closed, but a dialog with only Ok answers Ok.
    EXPECT_EQ(ask("message", R"({"message":"m"})"), R"("Ok")");

    presenter->paths = {"/a/b.yml"};
    // One path from a single-choice open resolves to a string, from a multiple open to an array,
    // and from save to a string; no paths at all resolves to null.
    EXPECT_EQ(ask("open", R"({"multiple":false})"), R"("/a/b.yml")");
    EXPECT_EQ(ask("open", R"({"multiple":true})"), R"(["/a/b.yml"])");
    EXPECT_EQ(ask("save", R"({})"), R"("/a/b.yml")");
    presenter->paths = {};
    EXPECT_EQ(ask("open", R"({})"), "null");
    // confirm is not among the handled commands and is rejected as not found.
    EXPECT_EQ(ask("confirm", R"({"message":"m"})"), "rejected: Command plugin:dialog|confirm not found");
}

}
}
