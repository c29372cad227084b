#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/updater/version.h"

namespace kv::shell::updater {

// One release as the update server describes it.
struct Release {
    Version version;
    std::string version_text; // as the server wrote it
    std::string notes;        // empty when the release has none
    std::string pub_date;     // RFC 3339, empty when not given
    std::string url;          // the package, always https
    std::string signature;    // base64 of the package's minisign signature file
    std::string raw_json;     // the whole answer
};

// Reads the update server's answer to a check. 204, or 200 with an empty body, means that no
// release is offered. 200 carries a JSON object with "version", optional "notes" and
// "pub_date", and the package's "url" and "signature" either at the top level or in the member
// of "platforms" named platform_key ("linux-x86_64"). Every other status and every malformed
// answer is an error with a text that says what is wrong.
Result<std::optional<Release>> read_release_answer(long status, std::string_view body, std::string_view platform_key);

// Whether text is an RFC 3339 date-time such as "2026-01-02T03:04:05Z".
bool is_rfc3339_date_time(std::string_view text);

}
