#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/reader.h"

namespace kv::json {

// A parsed JSON value, as a command's argument payload arrives. Numbers keep their text so
// that no precision is lost; object members keep their order and each key occurs once.
struct Value {
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text; // the string, or the number's text
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    // The member with this key, compared exactly; nullptr when absent or not an object.
    const Value* find(std::string_view key) const;
};

// Parses one JSON text strictly into a value. A key that repeats keeps its first place and
// its last value, as a script's object would.
Result<Value> parse_value(std::string_view text);

// Reads the next value of any reader into a tree.
Result<Value> read_tree(Reader& reader);

}
