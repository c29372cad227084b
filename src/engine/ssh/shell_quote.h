#pragma once

#include <string>
#include <string_view>

namespace kv::engine {

// Quotes a value so that a POSIX shell reads it back as exactly one word, unchanged: the
// value goes inside single quotes and each single quote becomes '\''. Every value placed
// into a remote command line goes through here.
std::string shell_quote(std::string_view value);

}
