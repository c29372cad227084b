/*
 * Checks z85_encode on whole four-byte groups and on other lengths, and checks that
 * draw_invoke_key yields twenty characters of that alphabet, freshly each time.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "shell/invoke_key.h"
#include "shell/z85.h"

namespace kv::shell {
namespace {

TEST(Z85, EncodesGroupsOfFourBigEndian)
{
    struct Case {
        std::vector<uint8_t> bytes;
        std::string text;
    };
    // Every four input bytes become five characters, so eight bytes give ten and no bytes give an
    // empty text.
    const Case cases[] = {
        {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
        {{0x00, 0x00, 0x00, 0x00}, "00000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(z85_encode(c.bytes), c.text);
}

TEST(Z85, RefusesCountsThatAreNoMultipleOfFour)
{
    std::vector<uint8_t> three = {1, 2, 3};
    // A length that is not a multiple of four yields the same empty text as no bytes at all.
    EXPECT_EQ(z85_encode(three), "");
}

TEST(InvokeKey, IsTwentyZ85CharactersAndNewEachTime)
{
    const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> keys;
    // Twenty characters are five groups, so sixteen random bytes. Eight draws that all differ show
    // that the key is not fixed.
    for (int i = 0; i < 8; ++i) {
        auto key = draw_invoke_key();
        ASSERT_TRUE(key.has_value()) << key.error();
        EXPECT_EQ(key->size(), 20u);
        EXPECT_EQ(key->find_first_not_of(alphabet), std::string::npos) << *key;
        keys.insert(*key);
    }
    EXPECT_EQ(keys.size(), 8u);
}
}
}
