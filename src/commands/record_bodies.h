#pragma once

#include "commands/call.h"

namespace kv::commands {

void servers_list(Call call);
void server_load(Call call);
void server_save(Call call);
void server_delete(Call call);
void compose_list(Call call);
void compose_load(Call call);
void compose_save(Call call);
void compose_delete(Call call);
void deployments_list(Call call);
void deployment_load(Call call);
void deployment_save(Call call);
void deployment_delete(Call call);
void prefs_get(Call call);
void prefs_set(Call call);
void settings_export(Call call);
void settings_import(Call call);

}
