#include <set>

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
    auto remove = [](std::string_view listing, std::string_view repository, const std::set<std::string>& kept = {}) {
        return versions_to_remove(listing, repository, kept);
    };
    EXPECT_EQ(remove("app:kestravine-5\napp:kestravine-40\napp:kestravine-300\napp:kestravine-2000\n", "app"),
        std::vector<std::string>{"app:kestravine-5"});
    EXPECT_EQ(remove("a:kestravine-1\r\na:kestravine-9\r\na:kestravine-3\r\na:kestravine-7\r\na:kestravine-2\r\n", "a"),
        (std::vector<std::string>{"a:kestravine-2", "a:kestravine-1"}));
    EXPECT_EQ(remove("a:kestravine-1\na:kestravine-2\na:kestravine-3\n", "a"), std::vector<std::string>{});
    EXPECT_EQ(remove("", "a"), std::vector<std::string>{});
    EXPECT_EQ(remove("a:kestravine-1\na:kestravine-old\na:kestravine-2\na:kestravine-3\n\na:kestravine-4", "a"),
        std::vector<std::string>{"a:kestravine-1"});
    // Equal numbers keep their listing order.
    EXPECT_EQ(remove("a:kestravine-9\na:kestravine-5\n a:kestravine-5\na:kestravine-05\na:kestravine-5 \n", "a"),
        (std::vector<std::string>{"a:kestravine-05", "a:kestravine-5"}));
}

TEST(ImageVersions, OnlyTheRepositorysOwnVersionedTagsCanBeRemoved)
{
    // What a server may list besides: other repositories, other tag forms, options.
    std::string_view listing = "app:kestravine-1\nother:kestravine-2\napp/sub:kestravine-3\nmyapp:kestravine-4\n"
                               "app:kestravine-+5\napp:kestravine--6\napp:release-7\n-rf:kestravine-8\napp:kestravine-9x\n"
                               "app:kestravine-10\napp:kestravine-11\napp:kestravine-12\n";
    EXPECT_EQ(versions_to_remove(listing, "app", {}), std::vector<std::string>{"app:kestravine-1"});
    for (std::string_view line : {"other:kestravine-2", "app:kestravine-+5", "app:kestravine-9x", "app:kestravine-", "app:kestravine-5 6"})
        EXPECT_FALSE(versioned_tag_number(line, "app")) << line;
    EXPECT_TRUE(versioned_tag_number(" app:kestravine-42\r", "app") == base::u128{42});
}

TEST(ImageVersions, KeptTagsAreNeverRemoved)
{
    std::string_view listing = "a:kestravine-1\na:kestravine-2\na:kestravine-3\na:kestravine-4\na:kestravine-5\n";
    EXPECT_EQ(versions_to_remove(listing, "a", {"a:kestravine-1"}), std::vector<std::string>{"a:kestravine-2"});
    EXPECT_EQ(versions_to_remove(listing, "a", {"a:kestravine-1", "a:kestravine-2"}), std::vector<std::string>{});
}

TEST(ImageVersions, RemoteCommandsQuoteEveryValue)
{
    EXPECT_EQ(version_listing_command("team/api"),
        "docker image ls --format '{{.Repository}}:{{.Tag}}' --filter reference='team/api:kestravine-*'");
    EXPECT_EQ(version_listing_command("it's"),
        "docker image ls --format '{{.Repository}}:{{.Tag}}' --filter reference='it'\\''s:kestravine-*'");
    EXPECT_EQ(version_removal_command({"app:kestravine-2", "app:kestravine-1"}), "docker rmi -- 'app:kestravine-2' 'app:kestravine-1'");
}

}
}
