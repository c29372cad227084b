/*
 * Tests text capping and the UTF-8 helpers it relies on. A long text keeps its head and tail and
 * names the count of bytes left out. A short value is cut and gets its total size appended. No cut
 * ever splits a multi-byte character.
 */
#include "base/capped_text.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace kv::base {
namespace {

TEST(CappedText, KeepsHeadAndTailAroundTheCountOfWhatWasLeftOut)
{
    EXPECT_EQ(capped_text("short", 5), "short");
    // With limit 4, two head bytes and two tail bytes are kept, and the 10 - 4 = 6 bytes in
    // between are counted in the marker.
    EXPECT_EQ(capped_text("abcdefghij", 4), "ab\n… (6 바이트 생략) …\nij");
    // "한" is three bytes: a cut inside it moves out of the character, so the text stays UTF-8.
    const std::string korean = "한한한한";
    const std::string capped = capped_text(korean, 8);
    // Each 한 is three bytes, so the text is 12 bytes long. A 4-byte head would end inside the
    // second character, so the head falls back to 3 bytes, and the tail does the same. That leaves
    // 12 - 3 - 3 = 6 bytes left out.
    EXPECT_EQ(capped, "한\n… (6 바이트 생략) …\n한");
    EXPECT_TRUE(is_valid_utf8(capped));
}

TEST(CappedText, ShortensAQuotedValueAndNamesItsSize)
{
    EXPECT_EQ(shortened_value("1234", 4), "1234");
    EXPECT_EQ(shortened_value("12345", 4), "1234…(5 바이트)");
    // 가나다 is 9 bytes. A 4-byte limit can hold only the first 3-byte character, and the size shown
    // is the full 9 bytes.
    EXPECT_EQ(shortened_value("가나다", 4), "가…(9 바이트)");
}

TEST(CappedText, Utf8EndsNeverSplitASequence)
{
    const std::string text = "a\xF0\x9F\x98\x80"; // "a" then a four-byte emoji
    struct Case {
        size_t limit;
        std::string_view head;
        std::string_view tail;
    };
    const Case cases[] = {
        {1, "a", ""},
        {2, "a", ""},
        {4, "a", "\xF0\x9F\x98\x80"},
        {5, text, text},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_head(text, c.limit), c.head) << c.limit;
        EXPECT_EQ(utf8_tail(text, c.limit), c.tail) << c.limit;
    }
    // Only an incomplete sequence at the very end is dropped. A complete one is kept as it is.
    EXPECT_EQ(utf8_without_cut_end("ab\xED\x95"), "ab");
    EXPECT_EQ(utf8_without_cut_end("ab\xED\x95\x9C"), "ab\xED\x95\x9C");
}

}
}
