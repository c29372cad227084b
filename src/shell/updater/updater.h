#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/updater/package.h"
#include "shell/updater/release.h"
#include "shell/updater/transport.h"

namespace kv::shell::updater {

struct UpdaterSettings {
    std::vector<std::string> endpoints; // templates with {{target}}, {{arch}}, {{current_version}}
    std::string pubkey;                 // base64 of the minisign public-key file
    std::string current_version;
    std::filesystem::path program; // the installed program that an update replaces
};

// The update road without the page: check the endpoints, download and verify a package,
// install it over the program. Each call blocks; calls may run on any thread, several at once.
class Updater {
public:
    Updater(UpdaterSettings settings, std::shared_ptr<Transport> transport);

    // The release the endpoints offer when it is newer than the running version, or nothing.
    // Endpoints are asked in order; one that cannot be reached or answers with an error
    // status gives way to the next, and the last one's failure is the result. A malformed
    // answer fails at once.
    Result<std::optional<Release>> check() const;
    Result<VerifiedPackage> download(const Release& release, DownloadProgress& progress) const;
    Status install(const VerifiedPackage& package) const;

    const UpdaterSettings& settings() const { return settings_; }

private:
    UpdaterSettings settings_;
    std::shared_ptr<Transport> transport_;
};

}
