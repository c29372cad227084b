#pragma once

// Field tables: each record type is described once, and one generic reader and writer serve
// every described type in both of its forms and from both sources.
//
// Describing a type: in the type's own namespace, declare
//     const kv::json::Table<Point>& json_table(kv::json::Tag<Point>);
// and define it with a function-local static table, one field per member in declaration
// order (that order is the key order on output and the element order of the array form):
//     static const kv::json::Table<Point> table{"Point",
//         {
//             kv::json::field<&Point::x>("x", kv::json::Presence::Required),
//             kv::json::field<&Point::label>("label"),
//         }};
// A field that is not required keeps the member's initial value when its key is absent.
// Member types may be std::string, bool, uint16_t, uint32_t, uint64_t, base::u128,
// json::Value, another described type, std::optional and std::vector of these. An absent
// std::optional is left out on output, or written as null where the field says
// Absent::Null (field<&Point::note, kv::json::Absent::Null>("note")); null reads as absent.
//
// Reading: read_text<T>(bytes) (positions in errors, only white space after the value),
// read_value<T>(tree) (argument payloads). Writing: write_compact<T>, write_pretty<T>.
// Everything here is stateless and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/result.h"
#include "base/u128.h"
#include "json/reader.h"
#include "json/text_reader.h"
#include "json/value.h"
#include "json/value_reader.h"
#include "json/writer.h"

namespace kv::json {

template <class T>
struct Tag {
};

enum class Presence {
    Defaulted,
    Required
};

// How a field writes an absent std::optional: no key at all, or the key with null.
enum class Absent {
    LeftOut,
    Null
};

template <class R>
struct Field {
    std::string_view key;
    Presence presence;
    Status (*read)(Reader&, R&);
    void (*write)(Writer&, std::string_view key, const R&); // nothing for an absent optional, unless the field writes null
};

template <class R>
struct Table {
    std::string_view name; // "ServerConfig": error texts say "struct ServerConfig"
    std::vector<Field<R>> fields;
};

template <class T>
concept Described = requires
{
    json_table(Tag<T>{});
};

template <class T>
struct Codec;

inline Status invalid_type(Reader& reader, std::string_view expected)
{
    auto found = TRY(reader.unexpected());
    return fail(reader.locate(fmt::format("invalid type: {}, expected {}", found, expected)));
}

template <>
struct Codec<std::string> {
    static Status read(Reader& reader, std::string& out)
    {
        auto kind = TRY(reader.peek());
        if (kind != Kind::String)
            return invalid_type(reader, "a string");
        auto text = TRY(reader.string());
        out = std::move(text);
        return {};
    }
    static void write(Writer& writer, const std::string& value) { writer.string(value); }
    static bool present(const std::string&) { return true; }
};

template <>
struct Codec<bool> {
    static Status read(Reader& reader, bool& out)
    {
        auto kind = TRY(reader.peek());
        if (kind != Kind::Boolean)
            return invalid_type(reader, "a boolean");
        auto flag = TRY(reader.boolean());
        out = flag;
        return {};
    }
    static void write(Writer& writer, bool value) { writer.boolean(value); }
    static bool present(bool) { return true; }
};

template <class Unsigned>
struct UnsignedCodec {
    static constexpr std::string_view name()
    {
        if constexpr (sizeof(Unsigned) == 2)
            return "u16";
        else if constexpr (sizeof(Unsigned) == 4)
            return "u32";
        else if constexpr (sizeof(Unsigned) == 8)
            return "u64";
        else
            return "u128";
    }
    static Status read(Reader& reader, Unsigned& out)
    {
        auto kind = TRY(reader.peek());
        if (kind != Kind::Number)
            return invalid_type(reader, name());
        auto text = TRY(reader.number());
        if (!is_integer_text(text))
            return fail(reader.locate(fmt::format("invalid type: {}, expected {}", describe_number(text), name())));
        bool negative = text.starts_with('-');
        auto value = base::parse_u128_decimal(std::string_view(text).substr(negative ? 1 : 0));
        if (!value || (negative && *value != 0) || *value > static_cast<base::u128>(static_cast<Unsigned>(~Unsigned{0})))
            return fail(reader.locate(fmt::format("invalid value: {}, expected {}", describe_number(text), name())));
        out = static_cast<Unsigned>(*value);
        return {};
    }
    static void write(Writer& writer, Unsigned value) { writer.number(base::u128_decimal(value)); }
    static bool present(Unsigned) { return true; }
};

template <>
struct Codec<uint16_t> : UnsignedCodec<uint16_t> {
};
template <>
struct Codec<uint32_t> : UnsignedCodec<uint32_t> {
};
template <>
struct Codec<uint64_t> : UnsignedCodec<uint64_t> {
};
template <>
struct Codec<base::u128> : UnsignedCodec<base::u128> {
};

template <>
struct Codec<Value> {
    static Status read(Reader& reader, Value& out)
    {
        auto tree = TRY(read_tree(reader));
        out = std::move(tree);
        return {};
    }
    static void write(Writer& writer, const Value& value) { writer.value(value); }
    static bool present(const Value&) { return true; }
};

template <class T>
struct Codec<std::optional<T>> {
    static Status read(Reader& reader, std::optional<T>& out)
    {
        auto kind = TRY(reader.peek());
        if (kind == Kind::Null) {
            out.reset();
            return reader.null();
        }
        T value{};
        TRY(Codec<T>::read(reader, value));
        out = std::move(value);
        return {};
    }
    static void write(Writer& writer, const std::optional<T>& value)
    {
        if (value)
            Codec<T>::write(writer, *value);
        else
            writer.null();
    }
    static bool present(const std::optional<T>& value) { return value.has_value(); }
};

template <class T>
struct Codec<std::vector<T>> {
    static Status read(Reader& reader, std::vector<T>& out)
    {
        auto kind = TRY(reader.peek());
        if (kind != Kind::Array)
            return invalid_type(reader, "a sequence");
        TRY(reader.begin_array());
        out.clear();
        for (;;) {
            auto more = TRY(reader.has_element());
            if (!more)
                return reader.end_array();
            T element{};
            TRY(Codec<T>::read(reader, element));
            out.push_back(std::move(element));
        }
    }
    static void write(Writer& writer, const std::vector<T>& values)
    {
        writer.begin_array();
        for (const auto& value : values)
            Codec<T>::write(writer, value);
        writer.end_array();
    }
    static bool present(const std::vector<T>&) { return true; }
};

template <class R>
    requires Described<R>
struct Codec<R> {
    static Status read(Reader& reader, R& out)
    {
        const Table<R>& table = json_table(Tag<R>{});
        auto kind = TRY(reader.peek());
        if (kind == Kind::Object)
            return read_object(reader, table, out);
        if (kind == Kind::Array)
            return read_array(reader, table, out);
        return invalid_type(reader, fmt::format("struct {}", table.name));
    }

    static void write(Writer& writer, const R& record)
    {
        writer.begin_object();
        for (const auto& field : json_table(Tag<R>{}).fields)
            field.write(writer, field.key, record);
        writer.end_object();
    }
    static bool present(const R&) { return true; }

private:
    static Status read_object(Reader& reader, const Table<R>& table, R& out)
    {
        TRY(reader.begin_object());
        std::vector<bool> seen(table.fields.size(), false);
        std::string key;
        for (;;) {
            auto more = TRY(reader.next_key(key));
            if (!more)
                break;
            size_t index = 0;
            while (index < table.fields.size() && table.fields[index].key != key)
                ++index;
            if (index == table.fields.size()) {
                TRY(reader.skip());
                continue;
            }
            if (seen[index])
                return fail(reader.locate(fmt::format("duplicate field `{}`", key)));
            seen[index] = true;
            TRY(table.fields[index].read(reader, out));
        }
        for (size_t index = 0; index < table.fields.size(); ++index)
            if (!seen[index] && table.fields[index].presence == Presence::Required)
                return fail(reader.locate(fmt::format("missing field `{}`", table.fields[index].key)));
        return {};
    }

    static Status read_array(Reader& reader, const Table<R>& table, R& out)
    {
        TRY(reader.begin_array());
        for (size_t index = 0; index < table.fields.size(); ++index) {
            auto more = TRY(reader.has_element());
            if (more) {
                TRY(table.fields[index].read(reader, out));
            } else if (table.fields[index].presence == Presence::Required) {
                return fail(reader.locate(fmt::format("invalid length {}, expected struct {} with {} elements",
                    index, table.name, table.fields.size())));
            }
        }
        return reader.end_array();
    }
};

template <class>
struct MemberPointer;

template <class R, class V>
struct MemberPointer<V R::*> {
    using Record = R;
    using Type = V;
};

template <auto Member, Absent absent = Absent::LeftOut>
Field<typename MemberPointer<decltype(Member)>::Record> field(std::string_view key,
    Presence presence = Presence::Defaulted)
{
    using R = typename MemberPointer<decltype(Member)>::Record;
    using V = typename MemberPointer<decltype(Member)>::Type;
    return {
        key,
        presence,
        [](Reader& reader, R& record) { return Codec<V>::read(reader, record.*Member); },
        [](Writer& writer, std::string_view name, const R& record) {
            if (absent == Absent::LeftOut && !Codec<V>::present(record.*Member))
                return;
            writer.key(name);
            Codec<V>::write(writer, record.*Member);
        },
    };
}

template <class T>
Result<T> read(Reader& reader)
{
    T value{};
    TRY(Codec<T>::read(reader, value));
    return value;
}

// One value of type T from JSON text, with nothing but white space after it.
template <class T>
Result<T> read_text(std::string_view text)
{
    TextReader reader(text);
    auto value = TRY(read<T>(reader));
    TRY(reader.finish());
    return value;
}

// One value of type T from a parsed tree; errors carry no position.
template <class T>
Result<T> read_value(const Value& tree)
{
    ValueReader reader(tree);
    return read<T>(reader);
}

template <class T>
void write(Writer& writer, const T& value)
{
    Codec<T>::write(writer, value);
}

template <class T>
std::string write_compact(const T& value)
{
    std::string out;
    Writer writer(out, Layout::Compact);
    write(writer, value);
    return out;
}

template <class T>
std::string write_pretty(const T& value)
{
    std::string out;
    Writer writer(out, Layout::Pretty);
    write(writer, value);
    return out;
}

}
