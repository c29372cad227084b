#include <gtest/gtest.h>

#include "shell/bridge_script.h"

namespace kv::shell {
namespace {

// Z85 keys may hold '@', so a key can look like one of the script's own placeholders.
TEST(BridgeScript, CarriesTheKeyExactlyAsDrawn)
{
    for (std::string key : {"0123456789abcdefghij", "ab@OS@cd@CHANNEL@efg", "x@KEY@yz{}[]%$#&<>()"}) {
        std::string script = bridge_script(key, "linux");
        EXPECT_NE(script.find("const key = '" + key + "';"), std::string::npos) << key;
        EXPECT_NE(script.find("window.webkit.messageHandlers.kestravine;"), std::string::npos) << key;
        EXPECT_NE(script.find("os: 'linux'"), std::string::npos) << key;
    }
}
}
}
