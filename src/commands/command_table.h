#pragma once

// The command table: every command the page may invoke by name, with how it runs and its body.
//
// Adding a command: write its body as `void name(Call call)` in a source file of this folder
// (declare it in that file's header), include the header in command_table.cc and add one row
// {"name", Mode::task, name}. The body reads its arguments with call.arg<T>("key") in the
// order of its parameters (reject with the error as it is), does its work and answers with
// call.finish(...), call.resolve(json) or call.reject(message). Blocking work (SSH, files at
// paths the user chose) goes to call.answer_from_blocking_pool(work), or to
// call.runtime().run_blocking(work, then), moving the call into `then`.

#include <span>
#include <string_view>

#include "commands/call.h"

namespace kv::commands {

enum class Mode {
    task,    // a detached task on the runtime's workers
    at_once, // on the thread that delivered the request, before dispatch returns
};

struct Command {
    std::string_view name;
    Mode mode;
    void (*body)(Call call);
};

std::span<const Command> command_table();

// The command with exactly this name (case-sensitive), or nullptr.
const Command* find_command(std::string_view name);

}
