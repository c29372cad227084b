#pragma once

#include <functional>
#include <string_view>

#include "engine/local/process.h"

namespace kv::engine {

// Reads a pipe through an 8192-byte buffer and hands on each line (up to and including a line
// feed, or what is left at the end) without its line feed and, only then, one carriage return
// before it. Stops at the end of the stream, on a read error or at a line that is not valid
// UTF-8; closes the pipe when done.
void forward_child_lines(base::FileDescriptor pipe, const std::function<void(std::string_view line)>& on_line);

}
