/*
 * Answers file and message dialogs from a test's answers file instead of showing them. Each dialog
 * is written out as JSON through the json_table descriptions below. The next unused line of the
 * file is taken as the answer, and both are logged. The value is then turned into what the
 * dialog's callback expects: a button label or a list of paths. The presenter's only state is the
 * count of lines used, so answers are consumed in the order dialogs are shown.
 */
#include "shell/scripted_dialogs.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "base/file.h"
#include "json/fields.h"
#include "json/writer.h"

namespace kv::shell {

// The options as logged: the dialog as the facility read it, not the page's arguments.
const json::Table<MessageDialog>& json_table(json::Tag<MessageDialog>)
{
    // Built once on first call; these field names are what appears in the logged options, with
    // labels shown as "buttons".
    static const json::Table<MessageDialog> table{"MessageDialog",
        {
            json::field<&MessageDialog::message>("message"),
            json::field<&MessageDialog::title>("title"),
            json::field<&MessageDialog::kind>("kind"),
            json::field<&MessageDialog::labels>("buttons"),
        }};
    return table;
}

const json::Table<FileFilter>& json_table(json::Tag<FileFilter>)
{
    static const json::Table<FileFilter> table{"FileFilter",
        {
            json::field<&FileFilter::name>("name"),
            json::field<&FileFilter::extensions>("extensions"),
        }};
    return table;
}

const json::Table<FileDialog>& json_table(json::Tag<FileDialog>)
{
    static const json::Table<FileDialog> table{"FileDialog",
        {
            json::field<&FileDialog::title>("title"),
            json::field<&FileDialog::default_path, json::Absent::Null>("defaultPath"),
            json::field<&FileDialog::filters>("filters"),
            json::field<&FileDialog::multiple>("multiple"),
            json::field<&FileDialog::directory>("directory"),
        }};
    return table;
}

namespace {

bool blank(std::string_view line)
{
    // Only spaces, tabs and carriage returns count as blank, so an empty line of a CRLF file is
    // skipped too.
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

std::vector<std::string> answer_lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    auto text = base::read_whole_file(file);
    // A missing or unreadable file yields no lines, so every dialog then gets no answer.
    if (!text)
        return lines;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!blank(line))
            lines.emplace_back(line);
        // Without a final newline the last piece is the rest of the text; e.g. "a\n\nb" gives "a"
        // and "b", the empty middle line being dropped.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return lines;
}

std::vector<std::string> paths_of(const json::Value& answer)
{
    if (answer.kind == json::Kind::String) {
        return {answer.text};
    }
    std::vector<std::string> paths;
    // An array counts only if every item is a text, so ["a", 1] gives no paths, as do null and
    // every other kind.
    if (answer.kind == json::Kind::Array) {
        for (const json::Value& item : answer.items) {
            if (item.kind != json::Kind::String) {
                return {};
            }
            paths.push_back(item.text);
        }
    }
    return paths;
}

std::optional<std::string> button_of(const json::Value& answer, const std::vector<std::string>& labels)
{
    // true picks the first label and false the second; e.g. labels {"OK","Cancel"} with false give
    // "Cancel", while a single label with false, or any non-boolean, gives nullopt.
    if (answer.kind != json::Kind::Boolean || labels.empty())
        return std::nullopt;
    if (answer.boolean)
        return labels.front();
    return labels.size() > 1 ? std::optional(labels[1]) : std::nullopt;
}

class ScriptedDialogPresenter : public DialogPresenter {
public:
    ScriptedDialogPresenter(std::filesystem::path answers, std::function<void(std::string_view)> log)
        : answers_(std::move(answers))
        , log_(std::move(log))
    {
    }

    void show_message(const MessageDialog& dialog,
        std::function<void(std::optional<std::string>)> answer) override
    {
        json::Value value = next("message", json::write_compact(dialog));
        answer(button_of(value, dialog.labels));
    }

    void show_file(const FileDialog& dialog,
        std::function<void(std::vector<std::string>)> answer) override
    {
        // Every mode other than Save is logged as "open".
        const char* kind = dialog.mode == FileDialog::Mode::Save ? "save" : "open";
        json::Value value = next(kind, json::write_compact(dialog));
        answer(paths_of(value));
    }

private:
    // The next line's value (null when none is left or it is unreadable), logged with the options.
    json::Value next(std::string_view kind, const std::string& options)
    {
        // The file is read again at each dialog, so lines appended while running are seen; used_
        // indexes into this fresh list.
        std::vector<std::string> lines = answer_lines(answers_);
        json::Value value;
        if (used_ < lines.size()) {
            // used_ advances even when the line fails to parse, so a bad line is consumed once;
            // the logged number is 1-based, e.g. the first line fails as answer 1.
            const std::string& line = lines[used_++];
            if (auto parsed = json::parse_value(line)) {
                value = std::move(*parsed);
            } else {
                log_(fmt::format("kestravine: test dialog answer {} is not JSON ({}): {}", used_,
                    parsed.error(), line));
            }
        }
        std::string shown;
        // The parsed value is rewritten compactly rather than echoing the raw line.
        json::Writer(shown, json::Layout::Compact).value(value);
        log_(fmt::format("kestravine: test dialog {} {} -> {}", kind, options, shown));
        return value;
    }

    std::filesystem::path answers_;
    std::function<void(std::string_view)> log_;
    size_t used_ = 0;
};

}

std::unique_ptr<DialogPresenter> make_scripted_dialog_presenter(
    std::filesystem::path answers, std::function<void(std::string_view)> log)
{
    return std::make_unique<ScriptedDialogPresenter>(std::move(answers), std::move(log));
}
}
