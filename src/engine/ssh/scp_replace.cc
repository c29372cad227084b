/*
 * Replaces a remote file through a sibling name. fresh_name_beside builds that name,
 * scp_upload_file writes the file there, and a remote mv moves it over the target. When the upload
 * or the rename fails, an rm of the sibling is tried and its result is ignored.
 */
#include "engine/ssh/scp_replace.h"

#include <array>
#include <cstddef>

#include <fmt/format.h>

#include "base/random_bytes.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/scp.h"
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

namespace {

Result<std::string> fresh_name_beside(const std::string& remote_path)
{
    std::array<std::byte, 8> bytes{};
    TRY(base::random_bytes(bytes));
    // Eight random bytes become 16 lowercase hex digits after a fixed suffix on the target's own
    // path. A failure of the random source stops before anything is uploaded.
    std::string name = remote_path + ".kestravine-";
    for (std::byte byte : bytes)
        name += fmt::format("{:02x}", static_cast<unsigned>(byte));
    return name;
}

}

Status scp_replace(SshSession& session, int descriptor, std::string_view shown, const std::string& remote_path,
    mode_t mode)
{
    auto fresh = fresh_name_beside(remote_path);
    if (!fresh)
        return fail(fmt::format("SCP 전송 시작 실패 ({}): {}", remote_path, fresh.error()));
    if (Status uploaded = scp_upload_file(session, descriptor, shown, *fresh, mode); !uploaded) {
        (void)exec_remote(session, fmt::format("rm -f -- {}", shell_quote(*fresh)));
        return uploaded;
    }
    auto renamed = exec_remote(session, fmt::format("mv -f -- {} {}", shell_quote(*fresh), shell_quote(remote_path)));
    if (renamed && renamed->exit_code == 0)
        return {};
    (void)exec_remote(session, fmt::format("rm -f -- {}", shell_quote(*fresh)));
    // A channel or exec failure keeps its own message. An mv that ran but exited nonzero is
    // reported with its trimmed output.
    if (!renamed)
        return fail(renamed.error());
    return fail(fmt::format("SCP 쓰기 실패: {}", combined_output(*renamed)));
}

}
