#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::engine {

// What a command's stream keeps of what the server sends: its first and its last
// kept_output_part bytes, so that a server printing without end cannot exhaust memory. The
// error a failing command prints last stays.
inline constexpr std::size_t kept_output_part = std::size_t(4) << 20;

class KeptOutput {
public:
    void append(std::string_view bytes);
    bool empty() const { return head_.empty(); }

    // Everything appended when it fit; else the head, base::left_out_marker with the number
    // of bytes left out, and the tail, cut only between UTF-8 sequences. Empties the object.
    std::string take();

private:
    std::string head_;
    std::string tail_;
    std::uint64_t left_out_ = 0;
};

}
