#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "shell/facility.h"

namespace kv::shell {

struct MessageDialog {
    std::string message;
    std::string title;
    std::string kind;                // "info", "warning" or "error"
    std::vector<std::string> labels; // the buttons, the confirming one first
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // "yml", or "*" for any file
};

struct FileDialog {
    enum class Mode {
        Open,
        Save
    };
    Mode mode = Mode::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path; // a starting folder, or a proposed file (save)
    bool multiple = false;
    bool directory = false;
};

Result<MessageDialog> read_message_dialog(const json::Value& args);
Result<FileDialog> read_file_dialog(const json::Value& args, FileDialog::Mode mode);

// Shows native dialogs. Each answer arrives later on the main thread: the pressed button's
// label (nothing when the dialog was closed), or the chosen paths (empty when cancelled).
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual void show_message(const MessageDialog& dialog, std::function<void(std::optional<std::string>)> answer) = 0;
    virtual void show_file(const FileDialog& dialog, std::function<void(std::vector<std::string>)> answer) = 0;
};

// parent_window is the toolkit window the dialogs belong to, looked up when one opens.
std::unique_ptr<DialogPresenter> make_toolkit_dialog_presenter(std::function<void*()> parent_window);

// The "dialog" facility: message, open and save.
class DialogFacility : public Facility {
public:
    explicit DialogFacility(std::shared_ptr<DialogPresenter> presenter);
    std::string_view name() const override { return "dialog"; }
    void call(std::string_view command, Request request) override;

private:
    static Status message(DialogFacility& facility, FacilityCall& call);
    // "open" or "save"; answers null when nothing was chosen.
    static Status choose_files(DialogFacility& facility, FacilityCall& call);

    std::shared_ptr<DialogPresenter> presenter_;
};

}
