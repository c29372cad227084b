#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "engine/compose/versioned_image.h"
#include "engine/run/event_sink.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// The data file that holds the last version a run on this machine took.
inline constexpr std::string_view last_version_file = "last-deploy-version";

// Takes a version for one run: at least at_least and above every version taken before on this
// machine, recorded under the file's lock so that two runs (of this process or another one)
// never take the same number. Fails with the data directory's messages or
// "last-deploy-version 쓰기 실패: {}".
Result<base::u128> reserve_version(base::u128 at_least);

// The largest versioned tag number of the images' repositories on the server; nothing when
// there is none or a listing cannot run (pruning then says so).
std::optional<base::u128> newest_server_version(SshSession& session, std::span<const VersionedImage> images);

// One more than the newest versioned tag of the images' repositories on the server and the
// newest version the deployment's history records; 0 when there is neither. An unreadable
// history adds a warning line and counts for nothing.
base::u128 version_floor(EventSink& events, SshSession& session, std::span<const VersionedImage> images,
    std::string_view deployment_id);

// The run's version: the larger of clock_version and one more than the newest versioned tag
// of the images' repositories on the server and the newest version the deployment's history
// records, reserved with reserve_version. A version above the clock is logged, since the clock
// (or an earlier run's clock) is off. An unreadable history or reservation file only adds a
// warning line; the version then rests on what could be read.
std::string settle_version(EventSink& events, SshSession& session, std::string_view clock_version,
    std::span<const VersionedImage> images, std::string_view deployment_id);

// Asked once the run holds its remote directory: when another run deployed a version newer
// than this run's while this one transferred its images, a new reserved version above it
// (logged), so that the run does not put an older version in place of a newer one; nothing
// otherwise.
std::optional<std::string> overtaken_version(EventSink& events, SshSession& session, std::string_view version,
    std::span<const VersionedImage> images, std::string_view deployment_id);

}
