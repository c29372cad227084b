/*
 * Splits text into line views with a single forward scan, copying nothing.
 */
#include "engine/local/text_lines.h"

namespace kv::engine {

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return is dropped only before a line feed: a trailing "a\r" with no line feed
        // stays "a\r".
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

}
