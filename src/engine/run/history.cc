/*
 * Keeps each deployment's run history in deploy-history.json. append_history takes the data-file
 * lock, loads the file, adds an entry for the finished run, sorts newest first and trims each
 * deployment to history_per_deployment entries. It then saves through the same lock, which is held
 * from load to save so that appends in this process cannot overwrite each other. The query helpers
 * use loaded entries to list one deployment's runs, find its highest numeric version and collect
 * the tags that other deployments name.
 */
#include "engine/run/history.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/id.h"
#include "base/u128.h"
#include "engine/run/events.h"
#include "records/data_files.h"

namespace kv::engine {
namespace {

bool newer(const HistoryEntry& left, const HistoryEntry& right)
{
    // Strictly greater, so stable_sort keeps entries with equal times in their existing order.
    return left.created_at_ms > right.created_at_ms;
}

// Now, or just after the newest entry of the deployment when the clock reads earlier (it was
// set back, or an earlier run's clock ran ahead): the new entry must sort first, or the
// retention would drop the run it records.
base::u128 entry_time(const std::vector<HistoryEntry>& entries, std::string_view deployment_id)
{
    base::u128 time = base::unix_millis();
    for (const HistoryEntry& entry : entries) {
        // Gives one more than the deployment's largest time when that is not earlier than now.
        // Example: clock 1000 with entries at 1000 and 1005 gives 1006 in either order, and other
        // deployments' entries are ignored.
        if (entry.deployment_id == deployment_id && entry.created_at_ms >= time)
            time = entry.created_at_ms + 1;
    }
    return time;
}

HistoryEntry make_entry(const HistoryRun& run, const std::vector<HistoryEntry>& entries)
{
    // Images are copied as service and versioned tag only; the id comes from base::new_id with the
    // "hist" prefix.
    HistoryEntry entry{base::new_id("hist"), run.deployment_id, run.version, entry_time(entries, run.deployment_id),
        run.remote_path, run.project, run.compose_yaml, {}};
    for (const VersionedImage& image : run.images)
        entry.images.push_back({image.service, image.tag});
    return entry;
}

Status record(const HistoryRun& run)
{
    // The lock is taken before loading and handed to save_data_file, so a second append waits and
    // then loads this one's result.
    auto lock = TRY(records::DataFileLock::acquire(history_file));
    auto entries = TRY(load_history());
    // make_entry sees the list before the push, so the new time is compared only with the older
    // entries.
    entries.push_back(make_entry(run, entries));
    order_and_trim_history(entries);
    return records::save_data_file(lock, entries);
}

}

const json::Table<HistoryImage>& json_table(json::Tag<HistoryImage>)
{
    static const json::Table<HistoryImage> table{"HistoryImage",
        {
            json::field<&HistoryImage::service>("service", json::Presence::Required),
            json::field<&HistoryImage::image>("image", json::Presence::Required),
        }};
    return table;
}

const json::Table<HistoryEntry>& json_table(json::Tag<HistoryEntry>)
{
    static const json::Table<HistoryEntry> table{"HistoryEntry",
        {
            json::field<&HistoryEntry::id>("id", json::Presence::Required),
            json::field<&HistoryEntry::deployment_id>("deploymentId", json::Presence::Required),
            json::field<&HistoryEntry::version>("version", json::Presence::Required),
            json::field<&HistoryEntry::created_at_ms>("createdAtMs", json::Presence::Required),
            json::field<&HistoryEntry::remote_path>("remotePath", json::Presence::Required),
            json::field<&HistoryEntry::project>("project", json::Presence::Required),
            json::field<&HistoryEntry::compose_yaml>("composeYaml", json::Presence::Required),
            json::field<&HistoryEntry::images>("images", json::Presence::Required),
        }};
    return table;
}

Result<std::vector<HistoryEntry>> load_history()
{
    return records::load_data_file<std::vector<HistoryEntry>>(history_file);
}

void order_and_trim_history(std::vector<HistoryEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), newer);
    std::map<std::string, size_t> counts;
    std::vector<HistoryEntry> kept;
    for (HistoryEntry& entry : entries) {
        // After the newest-first sort, the first ten seen for each deployment are its newest ten;
        // the later ones are dropped without changing the order of the rest.
        if (++counts[entry.deployment_id] <= history_per_deployment)
            kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
}

void append_history(const HistoryRun& run, EventSink& events)
{
    // Lock, load and save errors all end here as a logged warning; the run's result is not
    // changed.
    if (auto recorded = record(run); !recorded)
        emit_deploy_log(events, fmt::format("⚠ 히스토리 저장 실패: {}\n", recorded.error()));
}

std::set<std::string> tags_of_other_deployments(const std::vector<HistoryEntry>& entries, std::string_view deployment_id)
{
    std::set<std::string> tags;
    for (const HistoryEntry& entry : entries) {
        if (entry.deployment_id == deployment_id)
            continue;
        for (const HistoryImage& image : entry.images)
            tags.insert(image.image);
    }
    return tags;
}

std::optional<base::u128> newest_recorded_version(const std::vector<HistoryEntry>& entries, std::string_view deployment_id)
{
    std::optional<base::u128> newest;
    for (const HistoryEntry& entry : entries) {
        // Versions that do not parse as unsigned decimals are skipped, and the comparison is
        // numeric, so "10" is newer than "9".
        auto number = base::parse_u128_decimal(entry.version);
        if (entry.deployment_id == deployment_id && number && (!newest || *number > *newest))
            newest = number;
    }
    return newest;
}

Result<std::string> history_list(std::string_view deployment_id)
{
    std::vector<HistoryEntry> entries = TRY(load_history());
    // Other deployments are dropped before sorting; the file itself is not written.
    std::erase_if(entries, [&](const HistoryEntry& entry) { return entry.deployment_id != deployment_id; });
    std::stable_sort(entries.begin(), entries.end(), newer);
    return json::write_compact(entries);
}

}
