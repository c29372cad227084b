#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

namespace kv::json {

enum class Kind {
    Null,
    Boolean,
    Number,
    String,
    Array,
    Object
};

// A pull reader over one JSON value, the one interface the generic record reader works on.
// Two sources implement it: JSON text (errors carry the position) and a parsed value tree
// (command arguments; errors carry none). A reader is used by one thread at a time.
//
// Protocol: peek() tells the kind of the next value; then exactly one of the scalar reads,
// begin_array/begin_object, skip() or unexpected() consumes it. Inside an array,
// has_element() answers whether another element follows (true obliges the caller to read
// it; false may be asked again) and end_array() leaves the array. Inside an object,
// next_key() yields each key (the caller then reads its value) and false after the last.
class Reader {
public:
    virtual ~Reader() = default;

    virtual Result<Kind> peek() = 0;
    virtual Status null() = 0;
    virtual Result<bool> boolean() = 0;
    // The number's text exactly as written.
    virtual Result<std::string> number() = 0;
    virtual Result<std::string> string() = 0;

    virtual Status begin_array() = 0;
    virtual Result<bool> has_element() = 0;
    // Fails when elements remain: a record's array form may not be longer than its fields.
    virtual Status end_array() = 0;

    virtual Status begin_object() = 0;
    virtual Result<bool> next_key(std::string& key) = 0;

    virtual Status skip() = 0;
    // Consumes a scalar (arrays and objects are left in place) and describes it for an
    // "invalid type" or "invalid value" text: null, boolean `true`, integer `5`, ...
    virtual Result<std::string> unexpected() = 0;

    // Completes an error text of the generic reader: the text source adds its position.
    virtual std::string locate(std::string message) const = 0;
};

// How much of a value from outside a message repeats: a 60 MB number must not give a 60 MB
// message. A longer value is cut there and followed by "…({n} 바이트)" with its size.
inline constexpr size_t described_value_limit = 100;

// "integer `12`" or "floating point `1.5`" for the text of a JSON number.
std::string describe_number(std::string_view number_text);
// `string "..."` for an invalid-type text.
std::string describe_string(std::string_view text);
bool is_integer_text(std::string_view number_text);

}
