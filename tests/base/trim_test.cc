#include "base/trim.h"

#include <gtest/gtest.h>

namespace kv::base {
namespace {

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly)
{
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {" \t\n\r\v\f host \n", "host"},
        {"a b", "a b"},
        {"\xC2\xA0name\xE3\x80\x80", "name"},                                         // no-break space, ideographic space
        {"\xE2\x80\xA8\xE2\x80\x8A x \xC2\x85", "x"},                                 // line separator, hair space, next line
        {"\xE2\x80\x8Bzero-width\xE2\x80\x8B", "\xE2\x80\x8Bzero-width\xE2\x80\x8B"}, // not white space
        {"  서버 이름  ", "서버 이름"},
        {" \xFF ", "\xFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim(c.input), c.expected) << "input: " << c.input;
}

// An overlong form is not the space it would spell.
TEST(Trim, LeavesAnOverlongSpaceInPlace)
{
    EXPECT_EQ(std::string(trim_view("\xC0\xA0x\xC0\xA0")), "\xC0\xA0x\xC0\xA0");
}

}
}
