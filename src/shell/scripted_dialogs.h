#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "shell/dialog_facility.h"

namespace kv::shell {

// Test runs only: the environment variable that names the answers file. run() builds this
// presenter only when it is set and not empty; otherwise the toolkit's dialogs open and nothing
// of this file is used.
inline constexpr const char* dialog_answers_variable = "KV_TEST_DIALOG_ANSWERS";

// Answers every dialog from a file instead of showing it. Contract, relied on by the e2e suites:
// - Each dialog takes the next unused non-blank line of the file. The file is read again at each
//   dialog, so a test may append lines while the app runs; a missing file has no lines.
// - A line is one JSON value: a text is the chosen path (open, save); an array of texts is several
//   paths (open); null is cancelled; true/false answer a message dialog with its first button
//   (OK/Yes) or its second (Cancel/No; the only button when there is one). A value that does not
//   fit the dialog, a line that is not JSON, and no line left all answer as cancelled (a closed
//   message dialog).
// - Each answered dialog writes one line through log:
//   `kestravine: test dialog KIND OPTIONS_JSON -> ANSWER_JSON`, KIND being open, save or message,
//   OPTIONS_JSON what the facility read from the page ({title, defaultPath, filters, multiple,
//   directory} or {message, title, kind, buttons}) and ANSWER_JSON the line's value (null when
//   no line was left). An unreadable line adds a line of its own before it.
// Runs on the main thread, as every presenter; answers at once.
std::unique_ptr<DialogPresenter> make_scripted_dialog_presenter(
    std::filesystem::path answers, std::function<void(std::string_view)> log);

}
