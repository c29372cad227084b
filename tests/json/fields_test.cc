/*
 * Tests the json field tables. json_table overloads, found by the Tag argument, map sample structs
 * to keys in declaration order. Tests check object and array forms, defaults, optional and
 * required fields, error texts and both writers. read_both_ways runs the text reader and the
 * parsed-tree reader on the same text and requires them to agree.
 */
#include "json/fields.h"

#include <gtest/gtest.h>

namespace sample {

struct Point {
    std::string name;
    // The member initializer 7 is what an absent "x" reads as, as the tests show with "origin":{}.
    uint16_t x = 7;
    // A nullopt label is left out of written objects rather than written as null.
    std::optional<std::string> label;
};

struct Shape {
    std::string id;
    Point origin;
    std::vector<Point> points;
    std::optional<Point> anchor;
    bool closed = true;
    // A 128-bit field lets the tests reach both u128 bounds: 2^128-1 reads and 2^128 is rejected.
    kv::base::u128 stamp = 0;
};

struct Note {
    std::optional<std::string> text;
    std::optional<Point> at;
};

const kv::json::Table<Point>& json_table(kv::json::Tag<Point>)
{
    // The order of entries is both the element order of the array form and the key order the
    // writers use.
    static const kv::json::Table<Point> table{"Point", {
                                                           kv::json::field<&Point::name>("name"),
                                                           kv::json::field<&Point::x>("x"),
                                                           kv::json::field<&Point::label>("label"),
                                                       }};
    return table;
}

const kv::json::Table<Shape>& json_table(kv::json::Tag<Shape>)
{
    static const kv::json::Table<Shape> table{"Shape", {
                                                           kv::json::field<&Shape::id>("id"),
                                                           kv::json::field<&Shape::origin>("origin", kv::json::Presence::Required),
                                                           kv::json::field<&Shape::points>("points"),
                                                           kv::json::field<&Shape::anchor>("anchor"),
                                                           kv::json::field<&Shape::closed>("closed"),
                                                           kv::json::field<&Shape::stamp>("stamp"),
                                                       }};
    return table;
}

const kv::json::Table<Note>& json_table(kv::json::Tag<Note>)
{
    static const kv::json::Table<Note> table{"Note",
        {
            kv::json::field<&Note::text, kv::json::Absent::Null>("text"),
            kv::json::field<&Note::at>("at"),
        }};
    return table;
}

}

namespace kv::json {
namespace {

using sample::Point;
using sample::Shape;

// On success both readers must write the same compact JSON. On failure the text error must be the
// tree error plus a " at line L column C" suffix that the tree error never has. The tree reader's
// result is returned.
Result<Shape> read_both_ways(std::string_view text)
{
    auto from_text = read_text<Shape>(text);
    auto tree = parse_value(text);
    EXPECT_TRUE(tree) << text;
    auto from_value = read_value<Shape>(*tree);
    EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
    if (from_text && from_value) {
        EXPECT_EQ(write_compact(*from_text), write_compact(*from_value));
    }
    if (!from_text && !from_value) {
        EXPECT_TRUE(from_text.error().starts_with(from_value.error() + " at line ")) << from_text.error();
        EXPECT_EQ(from_value.error().find(" at line "), std::string::npos);
    }
    return from_value;
}

TEST(FieldTable, ObjectFormTakesDefaultsAndSkipsUnknownKeys)
{
    // Unknown keys are skipped whatever they hold, even when repeated, and "anchor":null reads as
    // nullopt. Omitted fields take their defaults, and nullopt label and anchor are missing from
    // the output.
    auto shape = read_both_ways(R"({"zz":{"deep":[1,{"a":null}]},"origin":{},"zz":2,"anchor":null})");
    ASSERT_TRUE(shape) << shape.error();
    EXPECT_EQ(shape->id, "");
    EXPECT_EQ(shape->origin.x, 7);
    EXPECT_FALSE(shape->origin.label);
    EXPECT_FALSE(shape->anchor);
    EXPECT_TRUE(shape->closed);
    EXPECT_EQ(write_compact(*shape), R"({"id":"","origin":{"name":"","x":7},"points":[],"closed":true,"stamp":0})");
}

TEST(FieldTable, AnAbsentOptionalIsNullOnlyWhereTheFieldSaysSo)
{
    // Note{} writes "text":null but no "at". Reading null for both gives nullopt either way.
    EXPECT_EQ(write_compact(sample::Note{}), R"({"text":null})");
    EXPECT_EQ(write_compact(sample::Note{"a", Point{}}), R"({"text":"a","at":{"name":"","x":7}})");
    auto note = read_text<sample::Note>(R"({"text":null,"at":null})");
    ASSERT_TRUE(note) << note.error();
    EXPECT_FALSE(note->text);
    EXPECT_FALSE(note->at);
}

TEST(FieldTable, ArrayFormFollowsDeclarationOrder)
{
    // Elements follow table order, and a nested Point may itself be an array. A Point array may be
    // short (["q"] keeps x at 7), while the error cases show a Shape array needs all six.
    auto shape = read_both_ways(R"(["s",["p",1,"l"],[{"x":2},["q"]],null,false,340282366920938463463374607431768211455])");
    ASSERT_TRUE(shape) << shape.error();
    EXPECT_EQ(write_compact(*shape),
        R"({"id":"s","origin":{"name":"p","x":1,"label":"l"},"points":[{"name":"","x":2},{"name":"q","x":7}],"closed":false,"stamp":340282366920938463463374607431768211455})");
}

TEST(FieldTable, ErrorTextsAreTheSameFromBothSources)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Each message must come from both readers; read_both_ways checks that the text reader only
    // adds a location.
    const Case cases[] = {
        {R"({"id":"a"})", "missing field `origin`"},
        {R"([])", "invalid length 1, expected struct Shape with 6 elements"},
        {R"(["a"])", "invalid length 1, expected struct Shape with 6 elements"},
        {R"(5)", "invalid type: integer `5`, expected struct Shape"},
        {R"("x")", "invalid type: string \"x\", expected struct Shape"},
        {R"(null)", "invalid type: null, expected struct Shape"},
        {R"({"origin":null})", "invalid type: null, expected struct Point"},
        {R"({"origin":{},"id":null})", "invalid type: null, expected a string"},
        {R"({"origin":{},"id":["a"]})", "invalid type: sequence, expected a string"},
        {R"({"origin":{},"points":null})", "invalid type: null, expected a sequence"},
        {R"({"origin":{},"points":{}})", "invalid type: map, expected a sequence"},
        {R"({"origin":{},"points":[3]})", "invalid type: integer `3`, expected struct Point"},
        {R"({"origin":{"x":65536}})", "invalid value: integer `65536`, expected u16"},
        {R"({"origin":{"x":-1}})", "invalid value: integer `-1`, expected u16"},
        {R"({"origin":{"x":22.5}})", "invalid type: floating point `22.5`, expected u16"},
        {R"({"origin":{"x":1e2}})", "invalid type: floating point `1e2`, expected u16"},
        {R"({"origin":{"x":"22"}})", "invalid type: string \"22\", expected u16"},
        {R"({"origin":{"x":null}})", "invalid type: null, expected u16"},
        {R"({"origin":{"x":true}})", "invalid type: boolean `true`, expected u16"},
        {R"({"origin":{},"closed":1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"origin":{},"closed":null})", "invalid type: null, expected a boolean"},
        {R"({"origin":{},"stamp":340282366920938463463374607431768211456})",
            "invalid value: integer `340282366920938463463374607431768211456`, expected u128"},
        {R"({"origin":{"label":5}})", "invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : cases) {
        auto shape = read_both_ways(c.text);
        ASSERT_FALSE(shape) << c.text;
        EXPECT_EQ(shape.error(), c.error) << c.text;
    }
}

TEST(FieldTable, PortBoundsAndNegativeZeroRead)
{
    // 0 and 65535 are the u16 bounds, and -0 reads as integer 0, while 1e2 in the error cases
    // counts as floating point although its value is whole.
    EXPECT_EQ(read_text<Point>(R"({"x":65535})")->x, 65535);
    EXPECT_EQ(read_text<Point>(R"({"x":0})")->x, 0);
    EXPECT_EQ(read_text<Point>(R"({"x":-0})")->x, 0);
}

TEST(FieldTable, TextSourceAloneSeesRepeatedKeysAndReportsWhereItStopped)
{
    // The text reader stops at the first bad value even though a later duplicate key would be
    // valid. The column is that of the value's last character: in {"id":null, null covers columns
    // 7 to 10, giving column 10.
    EXPECT_EQ(read_text<Shape>("{\"origin\":{},\n \"id\":null,\"id\":\"b\"}").error(),
        "invalid type: null, expected a string at line 2 column 10");
    EXPECT_EQ(read_text<Shape>(R"({"id":null,"id":"b"})").error(),
        "invalid type: null, expected a string at line 1 column 10");
    // The duplicate is caught at column 22, the colon after the second "label" key, which spans
    // columns 15 to 21.
    EXPECT_EQ(read_text<Point>(R"({"label":null,"label":"b"})").error(),
        "duplicate field `label` at line 1 column 22");
    EXPECT_EQ(read_text<Shape>("{\n\"id\":\"a\"\n}").error(), "missing field `origin` at line 3 column 1");
}

TEST(FieldTable, TooManyArrayElementsDependsOnTheSource)
{
    std::string_view text = R"(["a",1,"l",null,true])";
    // After Point's three elements, the text reader sees the comma at column 11 as trailing
    // characters. The tree reader, which sees the whole array, reports its length, 5.
    EXPECT_EQ(read_text<Point>(text).error(), "trailing characters at line 1 column 11");
    EXPECT_EQ(read_value<Point>(*parse_value(text)).error(), "invalid length 5, expected fewer elements in array");
}

TEST(FieldTable, TextThatEndsWhereAByteMustFollow)
{
    // At EOF the column is the input's last character: 7 for {"name", and 11 with the trailing
    // space in the list.
    EXPECT_EQ(read_text<Point>(R"({"name")").error(), "EOF while parsing an object at line 1 column 7");
    EXPECT_EQ(read_text<Point>(R"(["a",1,"l" )").error(), "EOF while parsing a list at line 1 column 11");
}

TEST(FieldTable, TextReaderRequiresWellFormedSkippedValuesAndNothingAfter)
{
    // Skipped values must still be well formed, so [1,] fails. Trailing whitespace is accepted,
    // but a second value is not.
    EXPECT_FALSE(read_text<Point>(R"({"zz":[1,],"x":1})"));
    EXPECT_EQ(read_text<std::vector<Point>>("[] \n ")->size(), 0u);
    EXPECT_EQ(read_text<std::vector<Point>>("[][]").error(), "trailing characters at line 1 column 3");
    EXPECT_EQ(read_text<std::vector<Point>>("{}").error(), "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(FieldTable, PrettyWriterNestsRecordsAndLists)
{
    Shape shape;
    shape.origin.label = "o";
    shape.points.push_back(Point{"p", 1, std::nullopt});
    // The pretty writer indents two spaces per level, and an empty list stays "[]".
    EXPECT_EQ(write_pretty(std::vector<Shape>{shape}), R"([
  {
    "id": "",
    "origin": {
      "name": "",
      "x": 7,
      "label": "o"
    },
    "points": [
      {
        "name": "p",
        "x": 1
      }
    ],
    "closed": true,
    "stamp": 0
  }
])");
    EXPECT_EQ(write_pretty(std::vector<Shape>{}), "[]");
}

TEST(FieldTable, TextsRoundTripThroughWriterAndReader)
{
    Point point{"line\nquote\"ctrl\x01 서버", 1, "\\/"};
    std::string text = write_compact(point);
    EXPECT_EQ(text, "{\"name\":\"line\\nquote\\\"ctrl\\u0001 서버\",\"x\":1,\"label\":\"\\\\/\"}");
    auto back = read_text<Point>(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, point.name);
    EXPECT_EQ(back->label, point.label);
}

}
}
