/*
 * Tests the YAML reader: how scalars are typed, how yaml_lookup matches keys, that aliases expand
 * into separate copies, and which inputs parse_yaml_value refuses, with what message. Valid inputs
 * go through kv::testing::parse_yaml. Inputs expected to fail call parse_yaml_value directly, so
 * the error text can be checked.
 */
#include <gtest/gtest.h>

#include "support/yaml_parse.h"

#include "engine/compose/yaml_value.h"

namespace kv::engine {
namespace {

using kv::testing::parse_yaml;

// Quoting or a literal block makes a string. Hex, `0o` octal, a leading dot, an exponent, `.inf`
// and `.NaN` make numbers. `true` and `FALSE` are booleans, but `yes` stays a string, and `12:30`
// is not read as a base-60 number. An explicit `!!int` or `!!str` tag overrides quoting, while an
// unknown tag such as `!custom` leaves typing to the plain content.
TEST(YamlValue, ScalarMeaningFollowsQuotingTagsAndTheCoreSchema)
{
    struct Case {
        const char* yaml;
        YamlScalarType type;
    } const cases[] = {
        {"v: 8080", YamlScalarType::Number},
        {"v: \"8080\"", YamlScalarType::String},
        {"v: '8080'", YamlScalarType::String},
        {"v: -12", YamlScalarType::Number},
        {"v: 0x1F", YamlScalarType::Number},
        {"v: 0o17", YamlScalarType::Number},
        {"v: 1.10", YamlScalarType::Number},
        {"v: .5", YamlScalarType::Number},
        {"v: 1e3", YamlScalarType::Number},
        {"v: -.inf", YamlScalarType::Number},
        {"v: .NaN", YamlScalarType::Number},
        {"v: 1.2.3", YamlScalarType::String},
        {"v: 12:30", YamlScalarType::String},
        {"v: true", YamlScalarType::Boolean},
        {"v: FALSE", YamlScalarType::Boolean},
        {"v: yes", YamlScalarType::String},
        {"v: \"false\"", YamlScalarType::String},
        {"v: ~", YamlScalarType::Null},
        {"v:", YamlScalarType::Null},
        {"v: NULL", YamlScalarType::Null},
        {"v: \"null\"", YamlScalarType::String},
        {"v: !!str 123", YamlScalarType::String},
        {"v: !!int \"7\"", YamlScalarType::Number},
        {"v: !custom 5", YamlScalarType::Number},
        {"v: !custom five", YamlScalarType::String},
        {"v: |\n  12\n", YamlScalarType::String},
    };
    for (const Case& c : cases) {
        YamlValue root = parse_yaml(c.yaml);
        const YamlValue* value = yaml_lookup(root, "v");
        // yaml_lookup returns nullptr for a missing key, and the ASSERT stops before that pointer
        // is dereferenced.
        ASSERT_NE(value, nullptr) << c.yaml;
        EXPECT_EQ(yaml_scalar_type(*value), c.type) << c.yaml;
    }
}

TEST(YamlValue, LookupFindsTextKeysOnlyAndLooksThroughTags)
{
    // The integer key 1 is not text, so looking up "1" finds nothing. The quoted "2" matches, and
    // the tag on `!x three` is ignored when matching "three". The complex key [a] matches nothing,
    // and a lookup on a scalar value returns nullptr rather than failing.
    YamlValue root = parse_yaml("1: number\n\"2\": quoted\n!x three: tagged\n? [a]\n: list\n");
    EXPECT_EQ(yaml_lookup(root, "1"), nullptr);
    ASSERT_NE(yaml_lookup(root, "2"), nullptr);
    EXPECT_EQ(yaml_lookup(root, "2")->text, "quoted");
    ASSERT_NE(yaml_lookup(root, "three"), nullptr);
    EXPECT_EQ(yaml_lookup(root, "three")->text, "tagged");
    EXPECT_EQ(yaml_lookup(*yaml_lookup(root, "2"), "x"), nullptr);
}

TEST(YamlValue, AliasesAreExpandedIntoIndependentCopies)
{
    YamlValue root = parse_yaml("base: &base {image: a}\nweb: *base\n");
    YamlValue* web = yaml_lookup(root, "web");
    ASSERT_NE(web, nullptr);
    ASSERT_EQ(web->kind, YamlValue::Kind::Mapping);
    // Changing the copy under `web` must leave `base` holding "a", which shows that the alias
    // became a deep copy rather than a shared node.
    web->entries.front().value.text = "changed";
    EXPECT_EQ(yaml_lookup(root, "base")->entries.front().value.text, "a");
}

TEST(YamlValue, RefusesWhatNoComposeReaderAccepts)
{
    // Duplicate keys are caught even when one is plain and one is quoted, so keys compare by text.
    // An unknown alias, an alias inside its own anchored node, a second document and unclosed flow
    // collections are all refused.
    struct Case {
        const char* yaml;
        const char* message_part;
    } const cases[] = {
        {"services:\n  web: [\n", "at line"},
        {"a: 1\na: 2\n", "duplicate key `a` at line 2 column 1"},
        {"a: 1\n\"a\": 2\n", "duplicate key `a`"},
        {"a: *missing\n", "at line 1"},
        {"a: &x [1, *x]\n", "alias refers to its own ancestor"},
        {"a: 1\n---\nb: 2\n", "more than one YAML document"},
        {"a: [unterminated\n", "at line"},
    };
    for (const Case& c : cases) {
        auto value = parse_yaml_value(c.yaml);
        ASSERT_FALSE(value.has_value()) << c.yaml;
        EXPECT_NE(value.error().find(c.message_part), std::string::npos) << c.yaml << " -> " << value.error();
    }
}

TEST(YamlValue, AliasBombIsRefusedInsteadOfExpanded)
{
    // `a0` holds 10 items, and each of the levels `a1` to `a8` lists the previous anchor 10 times.
    // `a8` alone would therefore expand to 10^9 scalars, and the parser must refuse with an alias
    // expansion message instead of building that.
    std::string text = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int level = 1; level < 9; ++level) {
        std::string previous = "*a" + std::to_string(level - 1);
        text += "a" + std::to_string(level) + ": &a" + std::to_string(level) + " [";
        for (int copy = 0; copy < 10; ++copy)
            text += (copy ? ", " : "") + previous;
        text += "]\n";
    }
    auto value = parse_yaml_value(text);
    ASSERT_FALSE(value.has_value());
    EXPECT_NE(value.error().find("alias expansion"), std::string::npos) << value.error();
}

TEST(YamlValue, EmptyTextIsANullDocument)
{
    // Neither empty text nor a comment-only document is an error; both parse as a Null root.
    EXPECT_EQ(parse_yaml("").kind, YamlValue::Kind::Null);
    EXPECT_EQ(parse_yaml("# only a comment\n").kind, YamlValue::Kind::Null);
}

}
}
