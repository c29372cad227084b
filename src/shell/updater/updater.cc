/*
 * Ties the settings to the transport. check asks the endpoints for a newer release, download
 * fetches and verifies its package with the configured key, and install puts that package over the
 * program.
 */
#include "shell/updater/updater.h"

#include <fmt/core.h>

#include "shell/updater/endpoint.h"
#include "shell/updater/version.h"

namespace kv::shell::updater {

Updater::Updater(UpdaterSettings settings, std::shared_ptr<Transport> transport)
    : settings_(std::move(settings))
    , transport_(std::move(transport))
{
}

Result<std::optional<Release>> Updater::check() const
{
    // The running version is parsed before any request, so a bad setting fails without network
    // traffic.
    auto current = parse_version(settings_.current_version);
    if (!current)
        return fail(fmt::format("the running version {}", current.error()));
    if (settings_.endpoints.empty())
        return fail(std::string("no update endpoint is configured"));
    // The platform key joins target and arch with a dash, such as "linux-x86_64".
    std::string platform = fmt::format("{}-{}", build_target(), build_arch());
    std::string last_failure;
    for (const std::string& endpoint : settings_.endpoints) {
        std::string url = fill_endpoint(endpoint, {build_target(), build_arch(), settings_.current_version});
        auto answer = transport_->get(url);
        if (!answer) {
            last_failure = std::move(answer.error());
            continue;
        }
        if (answer->status != 200 && answer->status != 204) {
            last_failure = fmt::format("the update server at {} answered with status {}", url, answer->status);
            continue;
        }
        auto release = read_release_answer(answer->status, answer->body, platform);
        if (!release)
            return fail(std::move(release.error()));
        // The first endpoint that answers 200 or 204 decides. An offer that is not newer than the
        // running version, an equal one included, yields nothing, and later endpoints are not
        // asked.
        if (*release && (*release)->version > *current)
            return release;
        return std::nullopt;
    }
    return fail(std::move(last_failure));
}

Result<VerifiedPackage> Updater::download(const Release& release, DownloadProgress& progress) const
{
    // The key is parsed on each download, so a bad pubkey setting is reported only here.
    auto key = parse_public_key(settings_.pubkey);
    if (!key)
        return fail(std::move(key.error()));
    return download_package(*transport_, release, *key, settings_.program, progress);
}

Status Updater::install(const VerifiedPackage& package) const
{
    return install_package(package, settings_.program, settings_.current_version);
}

}
