/*
 * Builds and searches the in-memory JSON tree. read_tree pulls one value from any Reader and
 * recurses into arrays and objects. parse_value runs read_tree over a TextReader and then calls
 * the reader's finish, and a failure there fails the whole parse.
 */
#include "json/value.h"

#include <algorithm>

#include "json/text_reader.h"

namespace kv::json {

const Value* Value::find(std::string_view key) const
{
    if (kind != Kind::Object)
        return nullptr;
    // This is a linear scan in member order. read_tree keeps keys unique, so the first match is
    // the only one.
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

Result<Value> read_tree(Reader& reader)
{
    auto kind = TRY(reader.peek());
    Value value;
    value.kind = kind;
    switch (kind) {
    case Kind::Null:
        TRY(reader.null());
        break;
    case Kind::Boolean: {
        auto flag = TRY(reader.boolean());
        value.boolean = flag;
        break;
    }
    case Kind::Number:
    case Kind::String: {
        auto text = TRY(kind == Kind::Number ? reader.number() : reader.string());
        value.text = std::move(text);
        break;
    }
    case Kind::Array:
        TRY(reader.begin_array());
        for (;;) {
            // has_element decides when the loop stops; end_array then takes the closing of the
            // array.
            auto more = TRY(reader.has_element());
            if (!more)
                break;
            auto item = TRY(read_tree(reader));
            value.items.push_back(std::move(item));
        }
        TRY(reader.end_array());
        break;
    case Kind::Object: {
        TRY(reader.begin_object());
        std::string key;
        for (;;) {
            auto more = TRY(reader.next_key(key));
            if (!more)
                break;
            auto member = TRY(read_tree(reader));
            // A repeated key overwrites the earlier member's value in its original slot:
            // {"a":1,"b":2,"a":3} becomes a:3 followed by b:2.
            auto existing = std::find_if(value.members.begin(), value.members.end(),
                [&](const auto& entry) { return entry.first == key; });
            if (existing != value.members.end())
                existing->second = std::move(member);
            else
                value.members.emplace_back(std::move(key), std::move(member));
        }
        break;
    }
    }
    return value;
}

Result<Value> parse_value(std::string_view text)
{
    TextReader reader(text);
    auto value = TRY(read_tree(reader));
    TRY(reader.finish());
    return value;
}

}
