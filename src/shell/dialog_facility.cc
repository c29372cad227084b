/*
 * Turns the page's dialog arguments into MessageDialog and FileDialog descriptions, shows them
 * through a shared DialogPresenter and answers the call from the presenter's callback. call
 * dispatches message, open and save through a static table with PayloadCheck::MustParse. Each
 * handler moves the reply out of the FacilityCall into its callback and returns at once, so the
 * page's promise settles only when the presenter answers. Malformed optional settings fall back to
 * defaults; only a missing message or an unknown button set fails the call.
 */
#include "shell/dialog_facility.h"

#include <fmt/core.h>

#include "json/writer.h"

namespace kv::shell {

namespace {

// An "options" key that is not an object is ignored and the arguments themselves are read:
// {"options": 1, "title": "T"} uses title T.
const json::Value* options_of(const json::Value& args)
{
    // The page may wrap the options in "options" or send them as the arguments themselves.
    const json::Value* options = args.find("options");
    return options != nullptr && options->kind == json::Kind::Object ? options : &args;
}

// A missing key or a value of any other kind gives the fallback, so a numeric title reads as the
// fallback.
std::string text_or(const json::Value& object, std::string_view key, std::string fallback)
{
    const json::Value* value = object.find(key);
    return value != nullptr && value->kind == json::Kind::String ? value->text : fallback;
}

// Only a JSON true counts; the string "true" or a missing key gives false.
bool flag(const json::Value& object, std::string_view key)
{
    const json::Value* value = object.find(key);
    return value != nullptr && value->kind == json::Kind::Boolean && value->boolean;
}

// Every successful case returns at least one label, which message relies on when it reads the
// last. Without buttons, the label keys decide: cancelButtonLabel "Stop" alone gives Ok, Stop,
// while okButtonLabel alone gives one button. A string names a fixed set; any other string, kind
// or object shape fails.
Result<std::vector<std::string>> read_buttons(const json::Value& options)
{
    const json::Value* buttons = options.find("buttons");
    std::string ok = text_or(options, "okButtonLabel", "");
    std::string cancel = text_or(options, "cancelButtonLabel", "");
    if (buttons == nullptr || buttons->kind == json::Kind::Null) {
        if (!cancel.empty())
            return std::vector<std::string>{ok.empty() ? "Ok" : ok, cancel};
        return std::vector<std::string>{ok.empty() ? "Ok" : ok};
    }
    if (buttons->kind == json::Kind::String) {
        if (buttons->text == "Ok")
            return std::vector<std::string>{"Ok"};
        if (buttons->text == "OkCancel")
            return std::vector<std::string>{"Ok", "Cancel"};
        if (buttons->text == "YesNo")
            return std::vector<std::string>{"Yes", "No"};
        if (buttons->text == "YesNoCancel")
            return std::vector<std::string>{"Yes", "No", "Cancel"};
    } else if (buttons->kind == json::Kind::Object) {
        // Either key is enough and the other takes its default: {"ok": "Go"} gives Go, Cancel.
        if (buttons->find("ok") != nullptr || buttons->find("cancel") != nullptr)
            return std::vector<std::string>{text_or(*buttons, "ok", "Ok"), text_or(*buttons, "cancel", "Cancel")};
        // Needs exactly two strings; anything else falls through to OkCustom and then to the
        // failure.
        if (const json::Value* pair = buttons->find("OkCancelCustom"); pair != nullptr
            && pair->kind == json::Kind::Array && pair->items.size() == 2 && pair->items[0].kind == json::Kind::String
            && pair->items[1].kind == json::Kind::String)
            return std::vector<std::string>{pair->items[0].text, pair->items[1].text};
        if (const json::Value* single = buttons->find("OkCustom");
            single != nullptr && single->kind == json::Kind::String)
            return std::vector<std::string>{single->text};
    }
    return fail("invalid args `buttons` for command `message`: "
                "unknown button set");
}

// Writes the label as a quoted, escaped JSON string so the reply is valid JSON.
std::string json_text(std::string_view text)
{
    std::string out;
    json::Writer(out, json::Layout::Compact).string(text);
    return out;
}

}

// message is looked up at the top level before inside the options; an unknown kind silently
// becomes info and a missing title becomes empty.
Result<MessageDialog> read_message_dialog(const json::Value& args)
{
    const json::Value& options = *options_of(args);
    const json::Value* message = args.find("message");
    if (message == nullptr)
        message = options.find("message");
    if (message == nullptr || message->kind != json::Kind::String)
        return fail("invalid args `message` for command `message`: command message missing required key message");
    auto labels = TRY(read_buttons(options));
    std::string kind = text_or(options, "kind", "info");
    if (kind != "info" && kind != "warning" && kind != "error")
        kind = "info";
    return MessageDialog{message->text, text_or(options, "title", ""), kind, std::move(labels)};
}

// multiple and directory are read only in Open mode and stay false for Save. An empty defaultPath
// counts as none; a filters value that is not an array is ignored, each item becomes a filter even
// without a name, and non-string extensions are dropped.
Result<FileDialog> read_file_dialog(const json::Value& args, FileDialog::Mode mode)
{
    const json::Value& options = *options_of(args);
    FileDialog dialog;
    dialog.mode = mode;
    dialog.title = text_or(options, "title", "");
    dialog.multiple = mode == FileDialog::Mode::Open && flag(options, "multiple");
    dialog.directory = mode == FileDialog::Mode::Open && flag(options, "directory");
    if (const json::Value* path = options.find("defaultPath");
        path != nullptr && path->kind == json::Kind::String && !path->text.empty())
        dialog.default_path = path->text;
    if (const json::Value* filters = options.find("filters");
        filters != nullptr && filters->kind == json::Kind::Array) {
        for (const json::Value& item : filters->items) {
            FileFilter filter{text_or(item, "name", ""), {}};
            if (const json::Value* extensions = item.find("extensions");
                extensions != nullptr && extensions->kind == json::Kind::Array) {
                for (const json::Value& extension : extensions->items)
                    if (extension.kind == json::Kind::String)
                        filter.extensions.push_back(extension.text);
            }
            dialog.filters.push_back(std::move(filter));
        }
    }
    return dialog;
}

DialogFacility::DialogFacility(std::shared_ptr<DialogPresenter> presenter)
    : presenter_(std::move(presenter))
{
}

Status DialogFacility::message(DialogFacility& facility, FacilityCall& call)
{
    const json::Value* payload = TRY(call.payload());
    auto dialog = TRY(read_message_dialog(*payload));
    // Closing the dialog counts as the last button: Cancel where there is one.
    std::string closed = dialog.labels.back();
    // The reply moves into the callback, which resolves it with the pressed label, or closed when
    // none, written as a JSON string.
    facility.presenter_->show_message(dialog, [reply = call.take_reply(), closed](std::optional<std::string> label) {
        reply->resolve(json_text(label.value_or(closed)));
    });
    return {};
}

Status DialogFacility::choose_files(DialogFacility& facility, FacilityCall& call)
{
    // The table routes only open and save here, so any command but open means Save.
    auto mode = call.command() == "open" ? FileDialog::Mode::Open : FileDialog::Mode::Save;
    const json::Value* payload = TRY(call.payload());
    auto dialog = TRY(read_file_dialog(*payload, mode));
    // dialog.multiple sets the answer's shape: with it, paths /a and /b give the array
    // ["/a","/b"]; without it, only "/a" as a string. An empty list answers null.
    facility.presenter_->show_file(dialog, [reply = call.take_reply(), list = dialog.multiple](std::vector<std::string> paths) {
        if (paths.empty()) {
            reply->resolve("null");
            return;
        }
        std::string out;
        json::Writer writer(out, json::Layout::Compact);
        if (list) {
            writer.begin_array();
            for (const auto& path : paths)
                writer.string(path);
            writer.end_array();
        } else {
            writer.string(paths.front());
        }
        reply->resolve(out);
    });
    return {};
}

void DialogFacility::call(std::string_view command, Request request)
{
    static constexpr FacilityRow<DialogFacility> table[] = {
        {"message", message},
        {"open", choose_files},
        {"save", choose_files},
    };
    run_facility_command<DialogFacility>(*this, table, FacilityCall(command, std::move(request)), PayloadCheck::MustParse);
}
}
