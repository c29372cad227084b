#pragma once

// The list, load, save and delete operations of the three record kinds and the preferences.
// Each call loads its file afresh and writes it whole. A record's identity is its id, compared
// byte for byte; nothing is checked across records or kinds (a deployment may name a server that
// does not exist, and a delete leaves the records that refer to the deleted one as they are).
// Every failure is the message text the page shows; a load failure leaves the file as it was, so
// a damaged file is never replaced.
//
// Threads: any thread; the calls share nothing in memory. Saves and deletes hold the file's
// DataFileLock from load to save, so that concurrent changes, in this process or another, are
// applied one after another; the lock may be held by another process for as long as it likes, so
// the command bodies run saves, deletes and prefs_set on the runtime's blocking pool, never on a
// worker.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "records/types.h"

namespace kv::records {

// Every stored record in stored order (servers_list: each server's summary).
Result<std::vector<ServerSummary>> servers_list();
// The first stored record whose id equals id exactly, or nullopt (also when the file is absent).
Result<std::optional<ServerConfig>> server_load(std::string_view id);
// Normalises and checks the record first; a check that fails touches no file. Then the first
// stored record whose id equals the record's id, trimmed, is replaced in place, the replacement
// keeping its id exactly as sent (surrounding white space included) and the result being the
// trimmed id; a blank or unmatched id is replaced by a new one (base::new_id) and the record is
// appended, the result being that new id. The id sent is thus never stored under a record it did
// not match.
//
// Servers: host and username are stored trimmed and must not be blank, nor the name trimmed,
// which is stored as sent; port 0 becomes 22.
Result<std::string> server_save(ServerConfig server);
// Removes every record whose id equals id exactly and writes the file, also when nothing was
// removed (an absent file then holds an empty array).
Status server_delete(std::string_view id);

Result<std::vector<ComposeProfile>> compose_list();
Result<std::optional<ComposeProfile>> compose_load(std::string_view id);
// As server_save. The compose path is stored trimmed and must not be blank, nor the name trimmed,
// which is stored as sent; a blank env file path becomes absent, any other is stored trimmed.
Result<std::string> compose_save(ComposeProfile profile);
Status compose_delete(std::string_view id);

Result<std::vector<Deployment>> deployments_list();
Result<std::optional<Deployment>> deployment_load(std::string_view id);
// As server_save. Name, compose profile id, server id and remote path are stored trimmed and
// must not be blank (checked in that order, after all four are trimmed). Build options keep the
// arguments with a key and the secrets with an id and a source or an environment variable, all
// trimmed, and a platform that is not blank; options with nothing left become absent.
Result<std::string> deployment_save(Deployment deployment);
Status deployment_delete(std::string_view id);

Result<Prefs> prefs_get();
// Replaces the whole of the preferences, unmerged and unchecked.
Status prefs_set(const Prefs& prefs);

}
