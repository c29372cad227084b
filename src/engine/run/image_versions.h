#pragma once

#include <optional>
#include <set>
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

// The version number of a line of exactly the form "{repository}:kestravine-{digits}"
// (surrounding white space aside); nothing for any other line or a number beyond 128 bits.
std::optional<base::u128> versioned_tag_number(std::string_view line, std::string_view repository);

// The lines of a version listing to remove: every line of exactly the form
// "{repository}:kestravine-{digits}" after the kept_versions newest, newest first (a stable
// sort, so equal numbers keep their listing order), less the references in kept_tags. Other
// lines (another repository's tags, anything the server prints besides) are never removed.
std::vector<std::string> versions_to_remove(std::string_view listing, std::string_view repository,
    const std::set<std::string>& kept_tags);

// The remote command that lists a repository's versioned tags, one "repository:tag" a line.
std::string version_listing_command(std::string_view repository);

// The one remote command that removes the given image references, each quoted, after "--"
// so that none is read as an option.
std::string version_removal_command(const std::vector<std::string>& references);

// Removes all but the newest kept_versions versioned tags of each image's repository from the
// server, one image after another in list order, and logs what it did. Never removes a tag of
// the images themselves (the run just deployed them), one that a container on the server
// uses (running or stopped), or one in kept_tags (another deployment's history names it).
// Never fails: listing or removal errors become warning log lines, and when the containers'
// images cannot be listed nothing is removed. Runs on the run's blocking thread.
void prune_old_versions(SshSession& session, std::span<const VersionedImage> images,
    const std::set<std::string>& kept_tags, EventSink& events);

}
