#pragma once

// The list, load, save and delete operations of the three record kinds and the preferences.
// Each call loads its file afresh and writes it whole; saves and deletes hold the file's lock
// from load to save, so concurrent changes, in this process or another, are applied one after
// another.
// Every failure is the message text the page shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/types.h"

namespace kv::records {

Result<std::vector<ServerSummary>> servers_list();
Result<std::optional<ServerConfig>> server_load(std::string_view id);
Result<std::string> server_save(ServerConfig server);
Status server_delete(std::string_view id);

Result<std::vector<ComposeProfile>> compose_list();
Result<std::optional<ComposeProfile>> compose_load(std::string_view id);
Result<std::string> compose_save(ComposeProfile profile);
Status compose_delete(std::string_view id);

Result<std::vector<Deployment>> deployments_list();
Result<std::optional<Deployment>> deployment_load(std::string_view id);
Result<std::string> deployment_save(Deployment deployment);
Status deployment_delete(std::string_view id);

Result<Prefs> prefs_get();
Status prefs_set(const Prefs& prefs);

}
