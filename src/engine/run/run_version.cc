/*
 * Chooses the number that a run's image tags carry. reserve_version keeps a per-machine counter in
 * a locked data file, so no two runs take the same number. version_floor is one more than the
 * higher of the server's newest versioned tag and the deployment's newest recorded version.
 * settle_version combines the clock, the floor and a reservation at the start of a run.
 * overtaken_version repeats the floor check once the remote directory is held. Versions are
 * unsigned 128-bit numbers kept as decimal text.
 */
#include "engine/run/run_version.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/file.h"
#include "base/trim.h"
#include "base/u128.h"
#include "engine/local/text_lines.h"
#include "engine/run/events.h"
#include "engine/run/history.h"
#include "engine/run/image_versions.h"
#include "engine/ssh/channel.h"
#include "records/data_files.h"

namespace kv::engine {

namespace {

// A decimal u128 has at most 39 digits, so 64 bytes leaves room for surrounding whitespace.
constexpr size_t last_version_limit = 64;

Result<base::u128> read_last_version(const std::filesystem::path& path)
{
    // A missing file means nothing was reserved yet, so the first reservation is at least 1 (0 +
    // 1).
    if (!std::filesystem::exists(path))
        return base::u128{0};
    auto text = base::read_whole_file(path, last_version_limit, last_version_file);
    if (!text)
        return fail(fmt::format("{} 읽기 실패: {}", last_version_file, text.error()));
    // A damaged file only loses what it held; the history and the server still bound the version.
    return base::parse_u128_decimal(base::trim_view(*text)).value_or(0);
}

// Absence stays absent, so the caller's value_or(0) can tell "no version" (floor 0) from version 0
// (floor 1).
std::optional<base::u128> one_more(std::optional<base::u128> version)
{
    if (!version)
        return std::nullopt;
    return *version + 1;
}

}

Result<base::u128> reserve_version(base::u128 at_least)
{
    // The lock is held until return, so reading, raising and writing the counter happen as one
    // step against other runs.
    auto lock = TRY(records::DataFileLock::acquire(last_version_file));
    auto path = TRY(records::data_file_path(last_version_file));
    base::u128 last = TRY(read_last_version(path));
    // Example: at_least 120 with last 125 gives 126; at_least 130 with last 125 gives 130.
    base::u128 version = std::max(at_least, last + 1);
    if (auto written = base::write_file_atomically(path, base::u128_decimal(version), 0600); !written)
        return fail(fmt::format("{} 쓰기 실패: {}", last_version_file, written.error()));
    return version;
}

std::optional<base::u128> newest_server_version(SshSession& session, std::span<const VersionedImage> images)
{
    std::optional<base::u128> newest;
    for (const VersionedImage& image : images) {
        std::string_view repository = image_repository(image.image);
        // A listing that fails is skipped, so that repository adds nothing to the floor instead of
        // failing the run.
        auto listing = exec_remote(session, version_listing_command(repository));
        if (!listing)
            continue;
        for (std::string_view line : split_lines(listing->stdout_text)) {
            // Only lines that versioned_tag_number reads as this repository's versioned tags
            // count; other lines are ignored.
            auto number = versioned_tag_number(line, repository);
            if (number && (!newest || *number > *newest))
                newest = number;
        }
    }
    return newest;
}

base::u128 version_floor(EventSink& events, SshSession& session, std::span<const VersionedImage> images,
    std::string_view deployment_id)
{
    // Example: server newest tag 41 and history newest 45 give max(42, 46) = 46. No tags and no
    // history give 0.
    base::u128 floor = one_more(newest_server_version(session, images)).value_or(0);
    if (auto history = load_history(); !history)
        emit_deploy_log(events, fmt::format("⚠ 히스토리를 읽지 못해 버전 비교에서 뺍니다: {}\n", history.error()));
    else if (auto recorded = one_more(newest_recorded_version(*history, deployment_id)))
        floor = std::max(floor, *recorded);
    return floor;
}

std::string settle_version(EventSink& events, SshSession& session, std::string_view clock_version,
    std::span<const VersionedImage> images, std::string_view deployment_id)
{
    // A clock string that does not parse counts as 0, leaving the floor to decide.
    base::u128 clock = base::parse_u128_decimal(clock_version).value_or(0);
    base::u128 floor = std::max(clock, version_floor(events, session, images, deployment_id));
    base::u128 version = floor;
    // If the reservation fails, the unreserved floor is used and the run continues.
    if (auto reserved = reserve_version(floor); !reserved)
        emit_deploy_log(events, fmt::format("⚠ 버전 예약 실패: {}\n", reserved.error()));
    else
        version = *reserved;
    // The comparison uses the floor, not the reserved value, so a rise that comes only from this
    // machine's counter is not logged.
    if (floor > clock) {
        emit_deploy_log(events, fmt::format("Local clock is behind the newest version: version {} instead of {}\n", base::u128_decimal(version), clock_version));
    }
    return base::u128_decimal(version);
}

std::optional<std::string> overtaken_version(EventSink& events, SshSession& session, std::string_view version,
    std::span<const VersionedImage> images, std::string_view deployment_id)
{
    // current + 1 is the floor that this run's own tags produce. Example: version 50 with the
    // newest tag 50 gives floor 51, which does not overtake it. A tag 52 from another run gives
    // floor 53, and a version of at least 53 is reserved.
    base::u128 current = base::parse_u128_decimal(version).value_or(0);
    base::u128 floor = version_floor(events, session, images, deployment_id);
    // The run's own tags are on the server already: only a newer one overtakes it.
    if (floor <= current + 1)
        return std::nullopt;
    // A failed reservation falls back to the floor itself, with no warning line.
    base::u128 newer = reserve_version(floor).value_or(floor);
    emit_deploy_log(events, fmt::format("Another run deployed a newer version meanwhile: version {} instead of {}\n", base::u128_decimal(newer), version));
    return base::u128_decimal(newer);
}

}
