#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"

namespace kv::base {

// Fills bytes from the kernel's random source, waiting until it is seeded and retrying
// interrupted and short reads; the error is os_error_text of the failure.
Status random_bytes(std::span<std::byte> bytes);

}
