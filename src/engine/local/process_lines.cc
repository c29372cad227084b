/*
 * Splits a child's output pipe into lines: forward_child_lines reads chunks, keeps an unfinished
 * tail in a buffer across reads, and passes each complete line through hand_on, which trims and
 * validates it before on_line sees it.
 */
#include "engine/local/process_lines.h"

#include <string>

#include "base/utf8.h"

namespace kv::engine {

namespace {

constexpr size_t read_buffer_size = 8192;

// False when the line is not UTF-8, which ends the stream.
bool hand_on(std::string_view line, bool ended_by_line_feed, const std::function<void(std::string_view)>& on_line)
{
    if (ended_by_line_feed) {
        // Drops the line feed, then at most one carriage return: "x\r\r\n" is handed on as "x\r".
        line.remove_suffix(1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
    }
    if (!base::is_valid_utf8(line))
        return false;
    on_line(line);
    return true;
}

}

void forward_child_lines(base::FileDescriptor pipe, const std::function<void(std::string_view)>& on_line)
{
    std::string pending;
    char buffer[read_buffer_size];
    for (;;) {
        auto got = pipe.read_some(buffer, sizeof buffer);
        if (!got)
            return;
        if (*got == 0) {
            if (!pending.empty())
                hand_on(pending, false, on_line);
            return;
        }
        // Only the new bytes can hold the next line feed.
        size_t search_from = pending.size();
        pending.append(buffer, *got);
        size_t start = 0;
        // Example: pending "ab" plus a new read of "c\nd" searches from 2, hands on "abc", then
        // keeps "d" for the next read.
        for (size_t end; (end = pending.find('\n', search_from)) != std::string::npos; search_from = start) {
            if (!hand_on(std::string_view(pending).substr(start, end + 1 - start), true, on_line))
                return;
            start = end + 1;
        }
        pending.erase(0, start);
    }
}

}
