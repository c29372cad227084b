/*
 * Checks that the home directory comes from HOME whenever it is non-empty, taken as it is and even
 * when relative. Otherwise it comes from the user database entry for the real uid, never from the
 * working directory.
 */
#include "base/home_directory.h"

#include <optional>
#include <string>

#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/environment.h"

namespace kv::base {
namespace {

TEST(HomeDirectory, HomeWhenSetElseTheUserDatabaseNeverTheWorkingDirectory)
{
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string database_home = entry->pw_dir;
    struct Case {
        std::optional<std::string> home;
        std::string expected;
    };
    // An empty HOME is treated like an unset one and falls back to the database entry. A relative
    // value is returned unchanged rather than resolved.
    const Case cases[] = {
        {"/srv/someone", "/srv/someone"},
        {"relative/home", "relative/home"},
        {"", database_home},
        {std::nullopt, database_home},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv home("HOME", c.home);
        auto found = home_directory();
        ASSERT_TRUE(found) << found.error();
        EXPECT_EQ(found->string(), c.expected) << c.home.value_or("<unset>");
    }
}

}
}
