/*
 * Tests write_yaml_value by writing a parsed tree and parsing the output again. The tree must come
 * back equal, with its scalar types and texts unchanged, and writing the reread tree must give
 * identical text. One test pins the exact layout: block style, literal blocks for multi-line
 * strings, short tags, non-ASCII text left unescaped and long lines left unbroken.
 */
#include <gtest/gtest.h>

#include "support/yaml_parse.h"

#include "base/file.h"
#include "engine/compose/yaml_value.h"
#include "engine/compose/yaml_writer.h"

namespace kv::engine {
namespace {

using kv::testing::parse_yaml;

std::string write(const YamlValue& value)
{
    // A writer error is reported as a test failure and becomes empty text, so the caller's
    // comparisons fail instead of crashing.
    auto text = write_yaml_value(value);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
}

std::string fixture(const char* name)
{
    auto text = base::read_whole_file(std::string(KV_SOURCE_DIR) + "/tests/engine/fixtures/" + name);
    EXPECT_TRUE(text.has_value()) << name;
    return text.value_or("");
}

TEST(YamlWriter, ComposeFilesReadBackAsTheSameTree)
{
    for (const char* name : {"shop-compose.yml", "korean-blog.yml", "minimal.yml", "edge-services.yml", "escapes.yml"}) {
        YamlValue original = parse_yaml(fixture(name));
        std::string written = write(original);
        EXPECT_EQ(parse_yaml(written), original) << name << ":\n"
                                                 << written;
        // Writing the reread tree must reproduce the same text, so the writer's output is a fixed
        // point.
        EXPECT_EQ(write(parse_yaml(written)), written) << name;
    }
}

// Every case is a value that a naive writer turns into something else.
TEST(YamlWriter, ScalarsKeepTheirMeaning)
{
    // The written forms of quoted digits, booleans, null words, the empty string and `~` must stay
    // strings, so they need quoting. A leading `- `, an inner `: `, a leading `#` and surrounding
    // spaces would change structure or be lost if written plain. Trailing newlines, indented first
    // lines, whitespace-only lines and control characters must survive, as must the `\N` and `\_`
    // escapes (U+0085, U+00A0). Folded, strip and keep blocks arrive as their resulting text, and
    // a null reads back with empty text.
    struct Case {
        const char* yaml;
        YamlScalarType type;
        const char* text;
    } const cases[] = {
        {"v: \"8080\"", YamlScalarType::String, "8080"},
        {"v: \"false\"", YamlScalarType::String, "false"},
        {"v: 'yes'", YamlScalarType::String, "yes"},
        {"v: \"1.10\"", YamlScalarType::String, "1.10"},
        {"v: \"null\"", YamlScalarType::String, "null"},
        {"v: \"\"", YamlScalarType::String, ""},
        {"v: \"~\"", YamlScalarType::String, "~"},
        {"v: 1.10", YamlScalarType::Number, "1.10"},
        {"v: 0x1F", YamlScalarType::Number, "0x1F"},
        {"v: false", YamlScalarType::Boolean, "false"},
        {"v: yes", YamlScalarType::String, "yes"},
        {"v: ~", YamlScalarType::Null, ""},
        {"v:", YamlScalarType::Null, ""},
        {"v: !!str 123", YamlScalarType::String, "123"},
        {"v: \"- item\"", YamlScalarType::String, "- item"},
        {"v: \"a: b\"", YamlScalarType::String, "a: b"},
        {"v: \"#hash\"", YamlScalarType::String, "#hash"},
        {"v: \"  padded  \"", YamlScalarType::String, "  padded  "},
        {"v: \"첫 줄\\n둘째 줄\"", YamlScalarType::String, "첫 줄\n둘째 줄"},
        {"v: \"ends twice\\n\\n\"", YamlScalarType::String, "ends twice\n\n"},
        {"v: \"\\n\"", YamlScalarType::String, "\n"},
        {"v: \"  indented\\nnext\\n\"", YamlScalarType::String, "  indented\nnext\n"},
        {"v: \"blank\\n  \\nline\\n\"", YamlScalarType::String, "blank\n  \nline\n"},
        {"v: \"del\\x7f and bell\\a\\n\"", YamlScalarType::String, "del\x7f and bell\a\n"},
        {"v: \"next\\Nline no\\_break\"", YamlScalarType::String, "next\u0085line no\u00A0break"},
        {"v: >\n  folded\n  text\n", YamlScalarType::String, "folded text\n"},
        {"v: |-\n  no final\n  break\n", YamlScalarType::String, "no final\nbreak"},
        {"v: |+\n  kept\n\n", YamlScalarType::String, "kept\n\n"},
    };
    for (const Case& c : cases) {
        std::string written = write(parse_yaml(c.yaml));
        YamlValue back = parse_yaml(written);
        const YamlValue* value = yaml_lookup(back, "v");
        ASSERT_NE(value, nullptr) << c.yaml << " -> " << written;
        EXPECT_EQ(yaml_scalar_type(*value), c.type) << c.yaml << " -> " << written;
        EXPECT_EQ(value->text, c.text) << c.yaml << " -> " << written;
    }
}

TEST(YamlWriter, WritesBlockStyleLiteralBlocksShortTagsAndTextAsItIs)
{
    // The 300-character value plus ` end` must come out on one line, so the writer never folds a
    // long plain scalar.
    std::string long_value(300, 'x');
    std::string written = write(parse_yaml(
        "services: {web: {ports: [\"80:80\"], command: \"run\\nnow\\n\"}}\n"
        "extra: !!str 123\n"
        "reset: !reset []\n"
        "custom: !<tag:example.com,2024:thing> value\n"
        "greeting: \"안녕하세요\"\n"
        "long: "
        + long_value + " end\n"));
    // Flow mappings become block mappings, and "80:80" keeps its double quotes. The command with
    // line breaks becomes a `|` literal block whose single final break is implied. The `!!str` and
    // verbatim `!<...>` tags are kept as written, and the empty sequence tagged `!reset` moves to
    // its own indented line. The Korean text stays unescaped.
    EXPECT_EQ(written,
        "services:\n"
        "  web:\n"
        "    ports:\n"
        "      - \"80:80\"\n"
        "    command: |\n"
        "      run\n"
        "      now\n"
        "extra: !!str 123\n"
        "reset: !reset\n"
        "  []\n"
        "custom: !<tag:example.com,2024:thing> value\n"
        "greeting: \"안녕하세요\"\n"
        "long: "
            + long_value + " end\n");
}

TEST(YamlWriter, UnicodeLineSeparatorsAreEscapedSoNoReaderFoldsThem)
{
    // U+2028 and U+2029 must not appear raw in the output, while other non-ASCII text such as the
    // value of b must, and the tree must still read back equal.
    YamlValue original = parse_yaml("a: \"줄\\u2028나눔\\u2029끝\"\nb: 한글\n");
    std::string written = write(original);
    EXPECT_EQ(written.find("\u2028"), std::string::npos) << written;
    EXPECT_EQ(written.find("\u2029"), std::string::npos) << written;
    EXPECT_NE(written.find("b: 한글"), std::string::npos) << written;
    EXPECT_EQ(parse_yaml(written), original) << written;
}

TEST(YamlWriter, NonMappingRootsAndOddKeys)
{
    // Covers sequence, scalar, quoted-number and null roots; complex, null and empty keys; and
    // literal blocks at the root and inside nested sequences. Each must read back as the same
    // tree.
    for (const char* yaml : {"- a\n- \"1\"\n", "just text", "\"8080\"", "~", "? [a, b]\n: pair\n~: null key\n\"\": empty\n",
             "a: |\n  root literal\n", "[]", "|\n  root text\n  more\n", "- |\n  in seq\n- - nested\n  - |\n    deep\n"}) {
        YamlValue original = parse_yaml(yaml);
        std::string written = write(original);
        EXPECT_EQ(parse_yaml(written), original) << yaml << " -> " << written;
    }
}

}
}
