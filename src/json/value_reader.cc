/*
 * Walks an already parsed Value tree through the Reader interface. The cursor is the root until
 * root_consumed_ is set, and after that the top of levels_, a stack of containers each holding the
 * index of its next child. current yields the value under the cursor and consume advances it.
 * Scalar reads and skip take the value and advance. begin_array and begin_object push the
 * container without advancing; the container itself is consumed only when end_array, or a next_key
 * that finds no more members, pops it.
 */
#include "json/value_reader.h"

#include <fmt/format.h>

namespace kv::json {

ValueReader::ValueReader(const Value& root)
    : root_(root)
{
}

std::string ValueReader::locate(std::string message) const
{
    return message;
}

Result<const Value*> ValueReader::current() const
{
    if (levels_.empty()) {
        if (root_consumed_)
            return fail("no value left to read");
        return &root_;
    }
    const Level& level = levels_.back();
    // An array indexes items; any other container is treated as an object and indexes members.
    if (level.container->kind == Kind::Array) {
        if (level.index < level.container->items.size())
            return &level.container->items[level.index];
    } else if (level.index < level.container->members.size()) {
        return &level.container->members[level.index].second;
    }
    return fail("no value left to read");
}

void ValueReader::consume()
{
    if (levels_.empty())
        root_consumed_ = true;
    else
        ++levels_.back().index;
}

Result<Kind> ValueReader::peek()
{
    auto value = TRY(current());
    return (value)->kind;
}

Status ValueReader::null()
{
    TRY(current());
    consume();
    return {};
}

Result<bool> ValueReader::boolean()
{
    auto value = TRY(current());
    consume();
    return (value)->boolean;
}

Result<std::string> ValueReader::number()
{
    auto value = TRY(current());
    consume();
    return (value)->text;
}

Result<std::string> ValueReader::string()
{
    return number();
}

Status ValueReader::begin_array()
{
    auto value = TRY(current());
    levels_.push_back({value});
    return {};
}

Result<bool> ValueReader::has_element()
{
    // This requires a preceding begin_array, because the level stack must not be empty.
    const Level& level = levels_.back();
    return level.index < level.container->items.size();
}

Status ValueReader::end_array()
{
    Level level = levels_.back();
    // Unread elements fail: reading only one element of [1,2] before end_array gives "invalid
    // length 2, expected fewer elements in array".
    if (level.index < level.container->items.size())
        return fail(fmt::format("invalid length {}, expected fewer elements in array", level.container->items.size()));
    levels_.pop_back();
    consume();
    return {};
}

Status ValueReader::begin_object()
{
    auto value = TRY(current());
    levels_.push_back({value});
    return {};
}

Result<bool> ValueReader::next_key(std::string& key)
{
    const Level& level = levels_.back();
    if (level.index >= level.container->members.size()) {
        levels_.pop_back();
        consume();
        return false;
    }
    // The index is not advanced here; reading or skipping the member's value advances it.
    key = level.container->members[level.index].first;
    return true;
}

Status ValueReader::skip()
{
    // A container is skipped whole by one consume, since its children are never visited.
    TRY(current());
    consume();
    return {};
}

Result<std::string> ValueReader::unexpected()
{
    auto value = TRY(current());
    switch ((value)->kind) {
    case Kind::Null:
        consume();
        return std::string("null");
    case Kind::Boolean:
        consume();
        return fmt::format("boolean `{}`", (value)->boolean);
    case Kind::Number:
        consume();
        return describe_number((value)->text);
    case Kind::String:
        consume();
        return describe_string((value)->text);
    // Arrays and objects are described but not consumed, so the cursor stays on them.
    case Kind::Array:
        return std::string("sequence");
    case Kind::Object:
        return std::string("map");
    }
    return std::string();
}

}
