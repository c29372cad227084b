#pragma once

#include <string_view>

#include "base/result.h"

namespace kv::base {

// Writes all of text to an open file or socket, retrying interrupted and partial writes; the
// error is os_error_text of the failure. A socket whose peer has gone fails with EPIPE instead
// of raising SIGPIPE.
Status write_all(int fd, std::string_view text);

}
