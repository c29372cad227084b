#include "commands/command_table.h"

#include <algorithm>

#include "commands/analysis_bodies.h"
#include "commands/connection_test_body.h"
#include "commands/deploy_bodies.h"
#include "commands/record_bodies.h"

namespace kv::commands {

namespace {

const Command commands[] = {
    {"servers_list", Mode::task, servers_list},
    {"server_load", Mode::task, server_load},
    {"server_save", Mode::task, server_save},
    {"server_delete", Mode::task, server_delete},
    {"compose_list", Mode::task, compose_list},
    {"compose_load", Mode::task, compose_load},
    {"compose_save", Mode::task, compose_save},
    {"compose_delete", Mode::task, compose_delete},
    {"deployments_list", Mode::task, deployments_list},
    {"deployment_load", Mode::task, deployment_load},
    {"deployment_save", Mode::task, deployment_save},
    {"deployment_delete", Mode::task, deployment_delete},
    {"prefs_get", Mode::task, prefs_get},
    {"prefs_set", Mode::task, prefs_set},
    {"settings_export", Mode::task, settings_export},
    {"settings_import", Mode::task, settings_import},
    {"test_connection", Mode::task, test_connection},
    {"history_list", Mode::task, history_list},
    {"load_compose_by_path", Mode::task, load_compose_by_path},
    {"parse_compose", Mode::task, parse_compose},
    {"deploy", Mode::task, deploy},
    {"deploy_cancel", Mode::at_once, deploy_cancel},
    {"rollback", Mode::task, rollback},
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
    return found == std::end(commands) ? nullptr : found;
}

}
