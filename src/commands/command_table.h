#pragma once

// The command table: every command the page may invoke by name, with how it runs and its body.
//
// Adding a command: write its body as `Status name(Call call)` in a source file of this folder
// (declare it in that file's header), include the header in command_table.cc and add one row
// {"name", Mode::Task, name}. The body reads its arguments with
// TRY(call.arg<T>("key")) in the order of its parameters, does its work and answers with
// call.finish(...) or call.resolve(json); an error it returns rejects the call as it is. Blocking
// work (SSH, files at paths the user chose, a data file's lock) goes to
// call.answer_from_blocking_pool(work).

#include <span>
#include <string_view>

#include "commands/call.h"

namespace kv::commands {

enum class Mode {
    Task,   // a detached task on the runtime's workers
    AtOnce, // on the thread that delivered the request, before dispatch returns
};

struct Command {
    std::string_view name;
    Mode mode;
    Status (*body)(Call call); // an error it returns rejects the call (run_command_body)
};

std::span<const Command> command_table();

// The command with exactly this name (case-sensitive), or nullptr.
const Command* find_command(std::string_view name);

}
