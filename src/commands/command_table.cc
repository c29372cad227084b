/*
 * Holds the fixed table of commands the page can invoke; each row pairs a name with its Mode and
 * body. command_table exposes the whole array as a span. find_command searches it by exact name
 * and returns a pointer into the static array, which lives as long as the program.
 */
#include "commands/command_table.h"

#include <algorithm>

#include "commands/analysis_bodies.h"
#include "commands/connection_test_body.h"
#include "commands/deploy_bodies.h"
#include "commands/record_bodies.h"

namespace kv::commands {

namespace {

// deploy_cancel is the only AtOnce row, so it runs on the delivering thread before dispatch
// returns; every other row is spawned as a task. Names must stay distinct, since the search stops
// at the first match.
const Command commands[] = {
    {"servers_list", Mode::Task, servers_list},
    {"server_load", Mode::Task, server_load},
    {"server_save", Mode::Task, server_save},
    {"server_delete", Mode::Task, server_delete},
    {"compose_list", Mode::Task, compose_list},
    {"compose_load", Mode::Task, compose_load},
    {"compose_save", Mode::Task, compose_save},
    {"compose_delete", Mode::Task, compose_delete},
    {"deployments_list", Mode::Task, deployments_list},
    {"deployment_load", Mode::Task, deployment_load},
    {"deployment_save", Mode::Task, deployment_save},
    {"deployment_delete", Mode::Task, deployment_delete},
    {"prefs_get", Mode::Task, prefs_get},
    {"prefs_set", Mode::Task, prefs_set},
    {"settings_export", Mode::Task, settings_export},
    {"settings_import", Mode::Task, settings_import},
    {"test_connection", Mode::Task, test_connection},
    {"history_list", Mode::Task, history_list},
    {"load_compose_by_path", Mode::Task, load_compose_by_path},
    {"parse_compose", Mode::Task, parse_compose},
    {"deploy", Mode::Task, deploy},
    {"deploy_cancel", Mode::AtOnce, deploy_cancel},
    {"rollback", Mode::Task, rollback},
};
}

std::span<const Command> command_table()
{
    return commands;
}

const Command* find_command(std::string_view name)
{
    auto found = std::find_if(std::begin(commands), std::end(commands),
        [&](const Command& command) { return command.name == name; });
    // nullptr is how dispatch_command learns that the name is unknown.
    return found == std::end(commands) ? nullptr : found;
}

}
