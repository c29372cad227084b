/*
 * Keeps a bounded copy of a stream. append fills head_ up to kept_output_part bytes and sends the
 * rest to tail_, which it trims in bulk while counting the dropped bytes. take joins head and tail
 * with a marker for the gap and resets the object for reuse.
 */
#include "engine/ssh/kept_output.h"

#include <algorithm>
#include <utility>

#include "base/capped_text.h"

namespace kv::engine {

void KeptOutput::append(std::string_view bytes)
{
    const std::size_t to_head = std::min(bytes.size(), kept_output_part - std::min(kept_output_part, head_.size()));
    head_.append(bytes.substr(0, to_head));
    bytes.remove_prefix(to_head);
    if (bytes.empty())
        return;
    tail_.append(bytes);
    // Dropping the front only once it is twice the part keeps the copying linear.
    if (tail_.size() > 2 * kept_output_part) {
        // Between trims tail_ may grow to two parts; a trim keeps its last part, and take cuts it
        // to that part again.
        const std::size_t dropped = tail_.size() - kept_output_part;
        tail_.erase(0, dropped);
        left_out_ += dropped;
    }
}

std::string KeptOutput::take()
{
    std::string head = std::exchange(head_, {});
    std::string tail = std::exchange(tail_, {});
    std::uint64_t left_out = std::exchange(left_out_, 0);
    if (left_out == 0 && tail.size() <= kept_output_part)
        return head + tail;
    // Cutting at UTF-8 boundaries may shed a few more bytes from the head's end and the tail's
    // start. Those bytes are added to the count, so the marker states every byte left out.
    const std::string_view kept_head = base::utf8_without_cut_end(head);
    const std::string_view kept_tail = base::utf8_without_cut_start(base::utf8_tail(tail, kept_output_part));
    left_out += (head.size() - kept_head.size()) + (tail.size() - kept_tail.size());
    std::string text(kept_head);
    text += base::left_out_marker(left_out);
    text += kept_tail;
    return text;
}

}
