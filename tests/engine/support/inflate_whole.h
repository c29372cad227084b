#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::testing {

// The bytes inflated by zlib, raw deflate or gzip as window_bits says (inflateInit2's); nullopt
// unless the data is whole and ends exactly where the bytes do.
std::optional<std::string> inflate_whole(std::string_view bytes, int window_bits);

}
