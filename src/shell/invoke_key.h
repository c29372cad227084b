#pragma once

#include <string>

#include "base/result.h"

namespace kv::shell {

// The per-launch invoke key: 16 bytes from the operating system's entropy source as 20
// characters of Z85. Drawn once per start and never stored; a page request must carry it.
Result<std::string> draw_invoke_key();
}
