/*
 * Wraps the value in single quotes and turns each quote inside it into '\'' (close, escaped quote,
 * reopen), so it's becomes 'it'\''s'.
 */
#include "engine/ssh/shell_quote.h"

namespace kv::engine {

std::string shell_quote(std::string_view value)
{
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.push_back('\'');
    for (char c : value) {
        if (c == '\'')
            quoted.append("'\\''");
        else
            quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

}
