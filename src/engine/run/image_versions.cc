/*
 * Finds and removes a repository's old versioned tags on the server. A remote listing is turned
 * into tag numbers and sorted newest first. Every tag after the newest kept_versions becomes a
 * removal candidate unless a kept set names it. prune_old_versions adds the run's own tags to that
 * set before listing, and adds every container's image once some repository has candidates. It
 * then sends one docker rmi per repository.
 */
#include "engine/run/image_versions.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/trim.h"
#include "base/u128.h"
#include "engine/local/text_lines.h"
#include "engine/run/events.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

namespace {

// Every image reference a container on the server was created from, stopped ones included.
Result<std::set<std::string>> container_images(SshSession& session)
{
    auto listed = TRY(exec_remote(session, "docker ps --all --no-trunc --format '{{.Image}}'"));
    // A failed listing is an error rather than an empty set, so a lost answer cannot make every
    // tag look unused.
    if (listed.exit_code != 0)
        return fail(fmt::format("컨테이너 목록 조회 실패: {}", combined_output(listed)));
    std::set<std::string> images;
    for (std::string_view line : split_lines(listed.stdout_text)) {
        // Blank lines, such as the one after a trailing newline, add no empty reference.
        if (!base::trim_view(line).empty())
            images.emplace(base::trim_view(line));
    }
    return images;
}

}

std::optional<base::u128> versioned_tag_number(std::string_view line, std::string_view repository)
{
    std::string_view trimmed = base::trim_view(line);
    // For repository "web" the prefix is "web:kestravine-": "web:kestravine-12" gives 12, while
    // "web:kestravine-12a" and "web:kestravine-" give nothing.
    std::string prefix = fmt::format("{}:kestravine-", repository);
    if (!trimmed.starts_with(prefix))
        return std::nullopt;
    std::string_view digits = trimmed.substr(prefix.size());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return base::parse_u128_decimal(digits);
}

std::optional<std::pair<base::u128, std::string>> parse_version_line(std::string_view line)
{
    std::string_view trimmed = base::trim_view(line);
    // The number is taken after the last dash: "web:kestravine-+7" gives "+7", the plus is
    // dropped, and 7 is paired with the whole trimmed line.
    size_t dash = trimmed.rfind('-');
    std::string_view number = dash == std::string_view::npos ? trimmed : trimmed.substr(dash + 1);
    if (number.starts_with('+'))
        number.remove_prefix(1);
    auto value = base::parse_u128_decimal(number);
    if (!value)
        return std::nullopt;
    return std::pair{*value, std::string(trimmed)};
}

std::vector<std::string> versions_to_remove(std::string_view listing, std::string_view repository,
    const std::set<std::string>& kept_tags)
{
    std::vector<std::pair<base::u128, std::string>> versions;
    for (std::string_view line : split_lines(listing)) {
        if (auto number = versioned_tag_number(line, repository))
            versions.emplace_back(*number, std::string(base::trim_view(line)));
    }
    std::stable_sort(versions.begin(), versions.end(), [](const auto& left, const auto& right) { return left.first > right.first; });
    std::vector<std::string> lines;
    // Starting at kept_versions skips the newest: with numbers 5, 4, 3, 2, 1 the candidates are 2
    // and 1. With three or fewer versions nothing is returned.
    for (size_t index = kept_versions; index < versions.size(); ++index) {
        if (!kept_tags.contains(versions[index].second))
            lines.push_back(std::move(versions[index].second));
    }
    return lines;
}

std::string version_listing_command(std::string_view repository)
{
    // The reference pattern is quoted so the remote shell hands the "*" to docker instead of
    // expanding it against file names.
    return "docker image ls --format '{{.Repository}}:{{.Tag}}' --filter reference="
        + shell_quote(fmt::format("{}:kestravine-*", repository));
}

std::string version_removal_command(const std::vector<std::string>& references)
{
    // With no references the command would be a bare "docker rmi --"; prune_old_versions only
    // builds it for a non-empty list.
    std::string command = "docker rmi --";
    for (const std::string& reference : references)
        command += " " + shell_quote(reference);
    return command;
}

void prune_old_versions(SshSession& session, std::span<const VersionedImage> images,
    const std::set<std::string>& kept_tags, EventSink& events)
{
    emit_deploy_log(events, fmt::format("\n🧹 Pruning old versions (keeping {})...\n", kept_versions));
    // The set is copied, so the caller's set stays unchanged while this run's tags and the
    // container images are added.
    std::set<std::string> kept = kept_tags;
    for (const VersionedImage& image : images)
        kept.insert(image.tag);
    // Asked once, and only when something is to be removed.
    bool containers_known = false;
    for (const VersionedImage& image : images) {
        std::string_view repository = image_repository(image.image);
        auto listing = exec_remote(session, version_listing_command(repository));
        // A failed listing skips only this repository; the later ones are still pruned.
        if (!listing) {
            emit_deploy_log(events, fmt::format("⚠ {}: 버전 목록 조회 실패 — {}\n", repository, listing.error()));
            continue;
        }
        std::vector<std::string> old_versions = versions_to_remove(listing->stdout_text, repository, kept);
        if (!old_versions.empty() && !containers_known) {
            auto in_use = container_images(session);
            // On failure containers_known stays false, so this repository is skipped and the next
            // one with candidates asks again.
            if (!in_use) {
                emit_deploy_log(events, fmt::format("⚠ 옛 이미지 정리 실패 — {}\n", in_use.error()));
                continue;
            }
            kept.merge(*in_use);
            containers_known = true;
            // The candidates were computed before the container images were known, so they are
            // filtered again. Later repositories get the merged set directly through
            // versions_to_remove.
            std::erase_if(old_versions, [&](const std::string& line) { return kept.contains(line); });
        }
        if (old_versions.empty()) {
            emit_deploy_log(events, fmt::format("  {}: nothing to prune\n", repository));
            continue;
        }
        auto removal = exec_remote(session, version_removal_command(old_versions));
        // Removal problems are only logged and never retried; the loop goes on to the next image.
        if (!removal)
            emit_deploy_log(events, fmt::format("⚠ 옛 이미지 정리 실패 — {}\n", removal.error()));
        else if (removal->exit_code != 0)
            emit_deploy_log(events, fmt::format("⚠ 일부 옛 이미지를 지우지 못했습니다: {}\n", base::trim_view(removal->stderr_text)));
        else
            emit_deploy_log(events, fmt::format("✓ Removed {}: {}\n", old_versions.size(), fmt::join(old_versions, ", ")));
    }
}

}
