#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace kv::json {

enum class Layout {
    Compact, // no white space at all (command results)
    Pretty,  // two-space indent, ": " after keys, [] and {} when empty, no final line feed (files)
};

// Appends one JSON value to a text buffer. The caller issues a well-formed sequence of calls;
// writing into memory cannot fail.
class Writer {
public:
    Writer(std::string& out, Layout layout);

    void begin_object();
    void key(std::string_view name);
    void end_object();
    void begin_array();
    void end_array();
    void string(std::string_view text);
    void boolean(bool value);
    // Digits as they should appear, e.g. from base::u128_decimal.
    void number(std::string_view digits);
    void null();
    void value(const Value& tree);
    // One whole value that is already JSON text (a command's result, an event's payload), copied
    // as it is: the caller vouches that it is one well-formed value in this writer's layout.
    void written(std::string_view json_text);

private:
    struct Level {
        bool empty = true;
    };

    void begin_member();
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void quoted(std::string_view text);

    std::string& out_;
    Layout layout_;
    std::vector<Level> levels_;
    bool after_key_ = false;
};

}
