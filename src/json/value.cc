#include "json/value.h"

#include <algorithm>

#include "json/text_reader.h"

namespace kv::json {

const Value* Value::find(std::string_view key) const
{
    if (kind != Kind::object)
        return nullptr;
    for (const auto& [name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

Result<Value> read_tree(Reader& reader)
{
    auto kind = reader.peek();
    KV_TRY(kind);
    Value value;
    value.kind = *kind;
    switch (*kind) {
    case Kind::null:
        KV_TRY(reader.null());
        break;
    case Kind::boolean: {
        auto flag = reader.boolean();
        KV_TRY(flag);
        value.boolean = *flag;
        break;
    }
    case Kind::number:
    case Kind::string: {
        auto text = *kind == Kind::number ? reader.number() : reader.string();
        KV_TRY(text);
        value.text = std::move(*text);
        break;
    }
    case Kind::array:
        KV_TRY(reader.begin_array());
        for (;;) {
            auto more = reader.has_element();
            KV_TRY(more);
            if (!*more)
                break;
            auto item = read_tree(reader);
            KV_TRY(item);
            value.items.push_back(std::move(*item));
        }
        KV_TRY(reader.end_array());
        break;
    case Kind::object: {
        KV_TRY(reader.begin_object());
        std::string key;
        for (;;) {
            auto more = reader.next_key(key);
            KV_TRY(more);
            if (!*more)
                break;
            auto member = read_tree(reader);
            KV_TRY(member);
            auto existing = std::find_if(value.members.begin(), value.members.end(),
                [&](const auto& entry) { return entry.first == key; });
            if (existing != value.members.end())
                existing->second = std::move(*member);
            else
                value.members.emplace_back(std::move(key), std::move(*member));
        }
        break;
    }
    }
    return value;
}

Result<Value> parse_value(std::string_view text)
{
    TextReader reader(text);
    auto value = read_tree(reader);
    KV_TRY(value);
    KV_TRY(reader.finish());
    return value;
}

}
