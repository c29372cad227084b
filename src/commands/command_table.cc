#include "commands/command_table.h"

#include <algorithm>

#include "commands/analysis_bodies.h"
#include "commands/connection_test_body.h"
#include "commands/deploy_bodies.h"
#include "commands/record_bodies.h"

namespace kv::commands {

namespace {

const Command commands[] = {
    {"servers_list", Mode::task, rejecting<servers_list>},
    {"server_load", Mode::task, rejecting<server_load>},
    {"server_save", Mode::task, rejecting<server_save>},
    {"server_delete", Mode::task, rejecting<server_delete>},
    {"compose_list", Mode::task, rejecting<compose_list>},
    {"compose_load", Mode::task, rejecting<compose_load>},
    {"compose_save", Mode::task, rejecting<compose_save>},
    {"compose_delete", Mode::task, rejecting<compose_delete>},
    {"deployments_list", Mode::task, rejecting<deployments_list>},
    {"deployment_load", Mode::task, rejecting<deployment_load>},
    {"deployment_save", Mode::task, rejecting<deployment_save>},
    {"deployment_delete", Mode::task, rejecting<deployment_delete>},
    {"prefs_get", Mode::task, rejecting<prefs_get>},
    {"prefs_set", Mode::task, rejecting<prefs_set>},
    {"settings_export", Mode::task, rejecting<settings_export>},
    {"settings_import", Mode::task, rejecting<settings_import>},
    {"test_connection", Mode::task, rejecting<test_connection>},
    {"history_list", Mode::task, rejecting<history_list>},
    {"load_compose_by_path", Mode::task, rejecting<load_compose_by_path>},
    {"parse_compose", Mode::task, rejecting<parse_compose>},
    {"deploy", Mode::task, rejecting<deploy>},
    {"deploy_cancel", Mode::at_once, rejecting<deploy_cancel>},
    {"rollback", Mode::task, rejecting<rollback>},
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
