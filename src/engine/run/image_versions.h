#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "engine/compose/versioned_image.h"
#include "engine/run/event_sink.h"
#include "engine/ssh/session.h"

namespace kv::engine {

// How many versioned tags of each repository survive a pruning.
inline constexpr size_t kept_versions = 3;

// A listing line read as a versioned tag: the number after the last dash (or the whole trimmed
// line without a dash; an optional "+", then decimal digits that fit 128 bits) and the trimmed
// line. Nothing when the line does not end in such a number.
std::optional<std::pair<base::u128, std::string>> parse_version_line(std::string_view line);

// The lines of a version listing to remove: every versioned line after the kept_versions
// newest, newest first (a stable sort, so equal numbers keep their listing order).
std::vector<std::string> versions_to_remove(std::string_view listing);

// The remote command that lists a repository's versioned tags, one "repository:tag" a line.
std::string version_listing_command(std::string_view repository);

// The one remote command that removes the given image references, each quoted.
std::string version_removal_command(const std::vector<std::string>& references);

// Removes all but the newest kept_versions versioned tags of each image's repository from the
// server, one image after another in list order, and logs what it did. Never fails: listing or
// removal errors become warning log lines. Runs on the run's blocking thread.
void prune_old_versions(SshSession& session, std::span<const VersionedImage> images, EventSink& events);

}
