/*
 * Tests the helpers that tag images with a numbered version and clean up old ones.
 * image_repository strips a tag, versioned_tag builds the numbered tag, and parse_version_line
 * reads the number after the last dash. versions_to_remove keeps the three highest numbers, and
 * two builders produce docker commands with every value single-quoted.
 */
#include <gtest/gtest.h>

#include "engine/run/image_versions.h"

namespace kv::engine {
namespace {

TEST(ImageVersions, RepositoryDropsOnlyATag)
{
    struct Case {
        const char* image;
        const char* repository;
    } const cases[] = {
        {"myapp", "myapp"},
        {"myapp:1.2", "myapp"},
        {"team/api:1.2", "team/api"},
        {"team/api", "team/api"},
        {"registry.example.com:5000/team/api", "registry.example.com:5000/team/api"},
        {"registry.example.com:5000/team/api:2.0", "registry.example.com:5000/team/api"},
        {"myapp@sha256:abc123", "myapp@sha256"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(image_repository(c.image), c.repository) << c.image;
}

TEST(ImageVersions, VersionedTagUsesTheRepository)
{
    // Any existing tag is replaced, and a registry port in the repository part is kept.
    EXPECT_EQ(versioned_tag("myapp:1.2", "1700000000123"), "myapp:kestravine-1700000000123");
    EXPECT_EQ(versioned_tag("team/api", "7"), "team/api:kestravine-7");
    EXPECT_EQ(versioned_tag("localhost:5000/api", "7"), "localhost:5000/api:kestravine-7");
}

TEST(ImageVersions, VersionLineIsTheNumberAfterTheLastDash)
{
    using base::u128;
    struct Case {
        const char* line;
        std::optional<u128> number;
        const char* trimmed;
    } const cases[] = {
        {"myapp:kestravine-1700000000123", 1700000000123, "myapp:kestravine-1700000000123"},
        {"  my-app:kestravine-42 \r", 42, "my-app:kestravine-42"},
        {"myapp:kestravine-+42", 42, "myapp:kestravine-+42"},
        {"123", 123, "123"},
        {"x-340282366920938463463374607431768211455", ~u128{0}, "x-340282366920938463463374607431768211455"},
        {"x-340282366920938463463374607431768211456", std::nullopt, ""},
        {"myapp:kestravine-", std::nullopt, ""},
        {"myapp:kestravine-latest", std::nullopt, ""},
        {"myapp:kestravine-12a", std::nullopt, ""},
        {"myapp:kestravine--5", 5, "myapp:kestravine--5"},
        {"myapp:kestravine-5-", std::nullopt, ""},
        {"myapp:kestravine-1 2", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        auto parsed = parse_version_line(c.line);
        ASSERT_EQ(parsed.has_value(), c.number.has_value()) << c.line;
        if (parsed) {
            EXPECT_TRUE(parsed->first == *c.number) << c.line;
            EXPECT_EQ(parsed->second, c.trimmed);
        }
    }
}

TEST(ImageVersions, AllButTheThreeNewestAreRemovedNewestFirst)
{
    // Sorting is by number, not by text, so 5, 40, 300 and 2000 lose only 5. The input 1, 9, 3, 7,
    // 2 keeps 9, 7 and 3 and removes 2 and then 1. Exactly three entries remove nothing.
    // Unparsable and blank lines are skipped, so 1 to 4 lose only 1.
    EXPECT_EQ(versions_to_remove("app:kestravine-5\napp:kestravine-40\napp:kestravine-300\napp:kestravine-2000\n"),
        std::vector<std::string>{"app:kestravine-5"});
    EXPECT_EQ(versions_to_remove("a:kestravine-1\r\na:kestravine-9\r\na:kestravine-3\r\na:kestravine-7\r\na:kestravine-2\r\n"),
        (std::vector<std::string>{"a:kestravine-2", "a:kestravine-1"}));
    EXPECT_EQ(versions_to_remove("a:kestravine-1\na:kestravine-2\na:kestravine-3\n"), std::vector<std::string>{});
    EXPECT_EQ(versions_to_remove(""), std::vector<std::string>{});
    EXPECT_EQ(versions_to_remove("a:kestravine-1\na:kestravine-old\na:kestravine-2\na:kestravine-3\n\na:kestravine-4"),
        std::vector<std::string>{"a:kestravine-1"});
    // Equal numbers keep their listing order.
    EXPECT_EQ(versions_to_remove("a:kestravine-9\nb:kestravine-5\nc:kestravine-5\nd:kestravine-5\ne:kestravine-5\n"),
        (std::vector<std::string>{"d:kestravine-5", "e:kestravine-5"}));
}

TEST(ImageVersions, RemoteCommandsQuoteEveryValue)
{
    EXPECT_EQ(version_listing_command("team/api"),
        "docker image ls --format '{{.Repository}}:{{.Tag}}' --filter reference='team/api:kestravine-*'");
    // A single quote inside the value is written as `'\''`: the quoting is closed, the quote is
    // escaped, and the quoting is reopened.
    EXPECT_EQ(version_listing_command("it's"),
        "docker image ls --format '{{.Repository}}:{{.Tag}}' --filter reference='it'\\''s:kestravine-*'");
    // Each tag becomes its own quoted argument, in the order given.
    EXPECT_EQ(version_removal_command({"app:kestravine-2", "app:kestravine-1"}), "docker rmi 'app:kestravine-2' 'app:kestravine-1'");
}

}
}
