#include "base/random_bytes.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace kv::base {
namespace {

// Larger than one getrandom call returns, so a loop that does not move on leaves zeros at the end.
TEST(RandomBytes, FillsALargeBufferToItsEnd)
{
    std::vector<std::byte> first(64 << 20), second(first.size());
    ASSERT_TRUE(random_bytes(first));
    ASSERT_TRUE(random_bytes(second));
    auto tail = [](const std::vector<std::byte>& bytes) {
        return std::vector<std::byte>(bytes.end() - 64, bytes.end());
    };
    EXPECT_NE(tail(first), std::vector<std::byte>(64));
    EXPECT_NE(tail(first), tail(second));
    EXPECT_TRUE(random_bytes({}));
}

}
}
