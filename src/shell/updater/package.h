#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/temporary_file.h"
#include "shell/updater/minisign.h"
#include "shell/updater/release.h"
#include "shell/updater/transport.h"

namespace kv::shell::updater {

// What the page hears while a package downloads. Called on the downloading thread.
class DownloadProgress {
public:
    virtual ~DownloadProgress() = default;
    virtual void started(std::optional<uint64_t> content_length) = 0;
    virtual void chunk(uint64_t length) = 0;
    virtual void finished() = 0;
};

// The most a package download may bring when the server announces no smaller length. The
// program is some 40 MiB with its debugging data, and its package less.
inline constexpr uint64_t package_size_limit = 256 * 1024 * 1024;

// A downloaded package whose signature verified: the gzip-compressed program, in a temporary
// file beside the installed program, removed when the object goes, and the version that the
// update server offered for it.
struct VerifiedPackage {
    base::TemporaryFile file;
    std::string offered_version;
};

// Streams the release's package into a temporary file in the program's directory and
// verifies its signature against the key. Any failure (transfer, short download, a download
// longer than its announced length or than package_size_limit, a write that fails for a full
// disk, a bad or missing signature, a wrong key id) is an error, and the temporary file is gone.
Result<VerifiedPackage> download_package(Transport& transport, const Release& release, const PublicKey& key,
    const std::filesystem::path& program, DownloadProgress& progress);

// Decompresses the package into a second temporary file beside the program, gives it the
// program's permission bits (and owner, where the process may), and renames it over the
// program. The signature covers the package but not the offered version, so the new program's
// own version note must equal the offered version and be newer than running: an older signed
// package offered as a newer version is refused. On any failure the program is left as it was
// and no temporary file remains.
Status install_package(const VerifiedPackage& package, const std::filesystem::path& program, std::string_view running_version);
}
