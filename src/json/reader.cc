/*
 * Turns a JSON number's or string's text into short descriptions for error messages, cut at
 * described_value_limit.
 */
#include "json/reader.h"

#include <fmt/format.h>

#include "base/capped_text.h"
#include "json/writer.h"

namespace kv::json {

bool is_integer_text(std::string_view number_text)
{
    // A minus sign still counts as integer text, for example "-3".
    return number_text.find_first_of(".eE") == std::string_view::npos;
}

std::string describe_number(std::string_view number_text)
{
    return fmt::format("{} `{}`", is_integer_text(number_text) ? "integer" : "floating point",
        base::shortened_value(number_text, described_value_limit));
}

std::string describe_string(std::string_view text)
{
    std::string described = "string ";
    // The compact Writer quotes and escapes the shortened text as JSON.
    Writer(described, Layout::Compact).string(base::shortened_value(text, described_value_limit));
    return described;
}

}
