#pragma once

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "engine/compose/versioned_image.h"
#include "engine/run/event_sink.h"
#include "json/fields.h"

namespace kv::engine {

inline constexpr std::string_view history_file = "deploy-history.json";

// How many entries of one deployment the history keeps, newest first.
inline constexpr size_t history_per_deployment = 10;

// One image a recorded run sent: its service and the versioned tag it got on the server.
struct HistoryImage {
    std::string service;
    std::string image;
};

// One recorded deployment run. Every key is required in the file.
struct HistoryEntry {
    std::string id;
    std::string deployment_id;
    std::string version;
    base::u128 created_at_ms = 0;
    std::string remote_path;
    std::string project;
    std::string compose_yaml;
    std::vector<HistoryImage> images;
};

const json::Table<HistoryImage>& json_table(json::Tag<HistoryImage>);
const json::Table<HistoryEntry>& json_table(json::Tag<HistoryEntry>);

// What a successful run hands to append_history.
struct HistoryRun {
    std::string deployment_id;
    std::string version;
    std::string remote_path;
    std::string project;
    std::string compose_yaml;
    std::vector<VersionedImage> images;
};

// Every entry in file order; empty when the file is missing or has zero bytes. Errors:
// "deploy-history.json 읽기 실패: {}", "deploy-history.json 파싱 실패: {}" (ending in the
// position), or the data directory's own text.
Result<std::vector<HistoryEntry>> load_history();

// Sorted newest first (stable), then at most history_per_deployment entries of every
// deployment kept, the rest dropped; the order of what stays is kept.
void order_and_trim_history(std::vector<HistoryEntry>& entries);

// Records a successful run: a new "hist" entry stamped now (or one millisecond after the
// deployment's newest entry when the clock reads earlier, so that it is kept), added to the loaded list, ordered
// and trimmed, and the file replaced atomically. Appends of this process are serialised, so
// runs that finish together are all kept. Never fails the run: a failure to load or save
// leaves the file as it was and logs "⚠ 히스토리 저장 실패: {}\n".
void append_history(const HistoryRun& run, EventSink& events);

// Every versioned tag that entries of deployments other than this one name.
std::set<std::string> tags_of_other_deployments(const std::vector<HistoryEntry>& entries, std::string_view deployment_id);

// The largest version number among the deployment's entries; nothing when none has one.
std::optional<base::u128> newest_recorded_version(const std::vector<HistoryEntry>& entries, std::string_view deployment_id);

// The entries of one deployment (exact, case-sensitive id) newest first, as compact JSON.
Result<std::string> history_list(std::string_view deployment_id);

}
