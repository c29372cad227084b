#include "base/utf8.h"

#include <gtest/gtest.h>

namespace kv::base {
namespace {

// Each case: bytes, the decoded code point (0 when none) and its length, and how many bytes a
// lossy reader replaces when the start is ill-formed.
TEST(Utf8, DecodesWellFormedSequencesAndMeasuresIllFormedOnes)
{
    struct Case {
        std::string_view bytes;
        char32_t code_point;
        size_t length;
        size_t ill_formed;
    };
    const Case cases[] = {
        {"A", U'A', 1, 0},
        {"\xC2\xA0", 0xA0, 2, 0},
        {"\xED\x9F\xBF", 0xD7FF, 3, 0},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, 0},
        {"\xEA\xB0\x80 rest", 0xAC00, 3, 0},
        {"\xC0\xAF", 0, 0, 1},         // overlong '/'
        {"\xE0\x80\xAF", 0, 0, 1},     // overlong, caught at the second byte
        {"\xED\xA0\x80", 0, 0, 1},     // surrogate
        {"\xF4\x90\x80\x80", 0, 0, 1}, // past U+10FFFF
        {"\xF5\x80", 0, 0, 1},
        {"\x80", 0, 0, 1},     // a continuation byte alone
        {"\xE2\x82", 0, 0, 2}, // cut short: both bytes go as one
        {"\xF0\x9F\x98", 0, 0, 3},
        {"\xE2\x82"
         "A",
            0, 0, 2},
    };
    for (const Case& c : cases) {
        auto sequence = decode_utf8(c.bytes);
        if (c.length == 0) {
            EXPECT_FALSE(sequence) << testing::PrintToString(c.bytes);
            EXPECT_EQ(utf8_ill_formed_length(c.bytes), c.ill_formed) << testing::PrintToString(c.bytes);
        } else {
            ASSERT_TRUE(sequence) << testing::PrintToString(c.bytes);
            EXPECT_EQ(sequence->code_point, c.code_point);
            EXPECT_EQ(sequence->length, c.length);
        }
        EXPECT_EQ(utf8_sequence_length(c.bytes), c.length);
    }
}

TEST(Utf8, AppendsWhatItDecodes)
{
    for (char32_t code_point : {U'\0', U'~', char32_t(0x80), char32_t(0x7FF), char32_t(0x800), char32_t(0xFFFD),
             char32_t(0x10000), char32_t(0x10FFFF)}) {
        std::string bytes;
        append_utf8(bytes, code_point);
        auto sequence = decode_utf8(bytes);
        ASSERT_TRUE(sequence) << uint32_t(code_point);
        EXPECT_EQ(sequence->code_point, code_point);
        EXPECT_EQ(sequence->length, bytes.size());
        EXPECT_TRUE(is_valid_utf8(bytes));
    }
    EXPECT_FALSE(is_valid_utf8("ok \xC0\xAF"));
}

}
}
