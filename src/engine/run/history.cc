#include "engine/run/history.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/id.h"
#include "engine/run/events.h"
#include "records/data_files.h"

namespace kv::engine {
namespace {

bool newer(const HistoryEntry& left, const HistoryEntry& right)
{
    return left.created_at_ms > right.created_at_ms;
}

HistoryEntry make_entry(const HistoryRun& run)
{
    HistoryEntry entry{base::new_id("hist"), run.deployment_id, run.version, base::unix_millis(), run.remote_path,
        run.project, run.compose_yaml, {}};
    for (const VersionedImage& image : run.images)
        entry.images.push_back({image.service, image.tag});
    return entry;
}

Status record(const HistoryRun& run)
{
    auto lock = TRY(records::DataFileLock::acquire(history_file));
    auto entries = TRY(load_history());
    entries.push_back(make_entry(run));
    order_and_trim_history(entries);
    return records::save_data_file(lock, entries);
}

}

const json::Table<HistoryImage>& json_table(json::Tag<HistoryImage>)
{
    static const json::Table<HistoryImage> table{"HistoryImage",
        {
            json::field<&HistoryImage::service>("service", json::Presence::required),
            json::field<&HistoryImage::image>("image", json::Presence::required),
        }};
    return table;
}

const json::Table<HistoryEntry>& json_table(json::Tag<HistoryEntry>)
{
    static const json::Table<HistoryEntry> table{"HistoryEntry",
        {
            json::field<&HistoryEntry::id>("id", json::Presence::required),
            json::field<&HistoryEntry::deployment_id>("deploymentId", json::Presence::required),
            json::field<&HistoryEntry::version>("version", json::Presence::required),
            json::field<&HistoryEntry::created_at_ms>("createdAtMs", json::Presence::required),
            json::field<&HistoryEntry::remote_path>("remotePath", json::Presence::required),
            json::field<&HistoryEntry::project>("project", json::Presence::required),
            json::field<&HistoryEntry::compose_yaml>("composeYaml", json::Presence::required),
            json::field<&HistoryEntry::images>("images", json::Presence::required),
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
        if (++counts[entry.deployment_id] <= history_per_deployment)
            kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
}

void append_history(const HistoryRun& run, EventSink& events)
{
    if (auto recorded = record(run); !recorded)
        emit_deploy_log(events, fmt::format("⚠ 히스토리 저장 실패: {}\n", recorded.error()));
}

Result<std::string> history_list(std::string_view deployment_id)
{
    std::vector<HistoryEntry> entries = TRY(load_history());
    std::erase_if(entries, [&](const HistoryEntry& entry) { return entry.deployment_id != deployment_id; });
    std::stable_sort(entries.begin(), entries.end(), newer);
    return json::write_compact(entries);
}

}
