/*
 * Declares sixteen command bodies: list, load, save and delete for servers, compose files and
 * deployments, plus prefs get and set and settings export and import, each taking one Call and
 * returning a Status.
 */
#pragma once

#include "commands/call.h"

namespace kv::commands {

Status servers_list(Call call);
Status server_load(Call call);
Status server_save(Call call);
Status server_delete(Call call);
Status compose_list(Call call);
Status compose_load(Call call);
Status compose_save(Call call);
Status compose_delete(Call call);
Status deployments_list(Call call);
Status deployment_load(Call call);
Status deployment_save(Call call);
Status deployment_delete(Call call);
Status prefs_get(Call call);
Status prefs_set(Call call);
Status settings_export(Call call);
Status settings_import(Call call);
}
