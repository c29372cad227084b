#include <gtest/gtest.h>

#include "support/yaml_parse.h"

#include "engine/compose/merge_keys.h"

namespace kv::engine {
namespace {

using kv::testing::parse_yaml;

TEST(MergeKeys, AppliedAsComposeReadsThem)
{
    struct Case {
        const char* yaml;
        const char* merged;
    } const cases[] = {
        // One mapping: its keys come in the merge entry's place, the mapping's own win.
        {"<<: {a: 1, b: 2}\nb: 3\n", "a: 1\nb: 3\n"},
        {"b: 3\n<<: {b: 1, c: 1}\n", "b: 3\nc: 1\n"},
        // A list: earlier mappings win over later ones.
        {"<<: [{a: 1}, {a: 2, b: 2}]\n", "a: 1\nb: 2\n"},
        {"x: &x {a: x, c: x}\ny: &y {a: y, b: y}\nz:\n  <<: [*y, *x]\n  c: own\n",
            "x: {a: x, c: x}\ny: {a: y, b: y}\nz:\n  a: y\n  b: y\n  c: own\n"},
        // Nested anchors: a merged mapping's own merge applies first.
        {"x: &x {p: 1, r: 1}\ny: &y\n  <<: *x\n  q: 2\n  r: 2\nz:\n  <<: *y\n  p: 9\n",
            "x: {p: 1, r: 1}\ny: {p: 1, q: 2, r: 2}\nz:\n  q: 2\n  r: 2\n  p: 9\n"},
        // At every level, inside lists too; values are replaced whole, never merged.
        {"s:\n  env:\n    <<: {A: 1}\n    B: 2\n  list:\n    - <<: {k: v}\n", "s:\n  env: {A: 1, B: 2}\n  list:\n    - k: v\n"},
        {"<<: {env: {A: 1}, ports: [a]}\nenv: {B: 2}\n", "ports: [a]\nenv: {B: 2}\n"},
        // The merge key itself: tagged it is one, quoted it is an ordinary key.
        {"!!merge <<: {a: 1}\n", "a: 1\n"},
        {"\"<<\": {a: 1}\n", "\"<<\": {a: 1}\n"},
        // A value that is no mapping nor a list of mappings merges nothing.
        {"<<: text\na: 1\n", "<<: text\na: 1\n"},
        {"<<: [{a: 1}, text]\n", "<<: [{a: 1}, text]\n"},
        // Keys are the same when they mean the same.
        {"<<: {1: merged, \"1\": text}\n1: own\n", "\"1\": text\n1: own\n"},
        // The tags of the mappings stay.
        {"!svc\n<<: !base {a: 1}\n", "!svc\na: 1\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(apply_merge_keys(parse_yaml(c.yaml)), parse_yaml(c.merged)) << c.yaml;
}

TEST(MergeKeys, MergedMappingAppliesOnlyTheTopLevel)
{
    YamlValue mapping = parse_yaml("base: &base\n  <<: {a: 1}\n  env:\n    <<: {A: 1}\n"
                                   "own:\n  <<: *base\n  b: 2\n");
    const YamlValue* own = yaml_lookup(mapping, "own");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(has_merge_entry(*own));
    YamlValue merged = merged_mapping(*own);
    EXPECT_EQ(merged, parse_yaml("a: 1\nenv:\n  <<: {A: 1}\nb: 2\n"));
    EXPECT_FALSE(has_merge_entry(merged));
    EXPECT_EQ(merged_mapping(parse_yaml("[<<]\n")), parse_yaml("[<<]\n"));
}

}
}
