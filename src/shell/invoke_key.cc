#include "shell/invoke_key.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fmt/core.h>
#include <sys/random.h>

#include "shell/z85.h"

namespace kv::shell {

Result<std::string> draw_invoke_key()
{
    std::array<uint8_t, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fail(fmt::format("failed to draw the invoke key: {} (os error {})",
                std::strerror(errno), errno));
        }
        filled += static_cast<size_t>(got);
    }
    return z85_encode(bytes);
}
}
