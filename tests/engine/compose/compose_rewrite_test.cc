/*
 * Tests rewrite_compose, which takes compose text and versioned images and returns text where each
 * listed service has its tag as image and no build. Results are parsed back with parse_yaml and
 * checked by key order and values. Through apply_merge_keys they are also checked as compose reads
 * them. Cases cover tags, roots without a services mapping, shared anchors, builds given by merge
 * keys, a fixture matched against point_services_at_images on the parsed tree, and parse errors.
 */
#include <gtest/gtest.h>

#include "support/yaml_parse.h"

#include <vector>

#include "base/file.h"
#include "engine/compose/merge_keys.h"
#include "engine/compose/rewrite.h"
#include "engine/compose/yaml_writer.h"

namespace kv::engine {
namespace {

using kv::testing::parse_yaml;

// A failed rewrite is reported and gives empty text, so the checks that follow fail instead of
// reading an unset value.
std::string rewrite(std::string_view text, const std::vector<VersionedImage>& images)
{
    auto rewritten = rewrite_compose(text, images);
    EXPECT_TRUE(rewritten.has_value()) << rewritten.error();
    return rewritten.value_or("");
}

// Keys as text in document order, which several tests compare.
std::vector<std::string> keys_of(const YamlValue& mapping)
{
    std::vector<std::string> keys;
    for (const YamlEntry& entry : mapping.entries)
        keys.push_back(entry.key.text);
    return keys;
}

// A missing service is reported and a static empty value is returned, so callers keep reading
// without a null check.
const YamlValue& service(const YamlValue& root, std::string_view name)
{
    static const YamlValue missing;
    const YamlValue* services = yaml_lookup(root, "services");
    const YamlValue* found = services ? yaml_lookup(*services, name) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found ? *found : missing;
}

// api has both keys, so image keeps its slot with the new tag, and the last entry, ports, moves
// into the removed build's slot: ports, image, environment. web has no image key, so image takes
// build's slot. worker's build is last and simply goes. db is not listed and stays.
TEST(ComposeRewrite, ImageTakesItsPlaceAndTheLastEntryReplacesBuild)
{
    std::string text = rewrite(
        "services:\n"
        "  api:\n"
        "    build: ./api\n"
        "    image: team/api:1.2\n"
        "    environment:\n"
        "      MODE: \"production\"\n"
        "    ports:\n"
        "      - \"3000:3000\"\n"
        "  web:\n"
        "    build:\n"
        "      context: ./web\n"
        "    ports:\n"
        "      - \"80:80\"\n"
        "  worker:\n"
        "    image: team/worker\n"
        "    build: .\n"
        "  db:\n"
        "    image: postgres:16\n",
        {{"api", "team/api:1.2", "team/api:kestravine-1700000000000"},
            {"web", "shop-web:latest", "shop-web:kestravine-1700000000000"},
            {"worker", "team/worker", "team/worker:kestravine-1700000000000"}});
    YamlValue root = parse_yaml(text);
    EXPECT_EQ(keys_of(service(root, "api")), (std::vector<std::string>{"ports", "image", "environment"}));
    EXPECT_EQ(keys_of(service(root, "web")), (std::vector<std::string>{"image", "ports"}));
    EXPECT_EQ(keys_of(service(root, "worker")), (std::vector<std::string>{"image"}));
    EXPECT_EQ(keys_of(service(root, "db")), (std::vector<std::string>{"image"}));
    EXPECT_EQ(yaml_lookup(service(root, "api"), "image")->text, "team/api:kestravine-1700000000000");
    EXPECT_EQ(yaml_lookup(service(root, "web"), "image")->text, "shop-web:kestravine-1700000000000");
    EXPECT_EQ(yaml_lookup(service(root, "db"), "image")->text, "postgres:16");
    // The tag must read back as a string scalar, not be taken as another type.
    EXPECT_EQ(yaml_scalar_type(*yaml_lookup(service(root, "api"), "image")), YamlScalarType::String);
}

// Tags on the root, services and service are kept, and the new image is written quoted. Text
// without a services mapping holding the listed service keeps its meaning but is written out
// again: a flow sequence becomes block form, and empty input becomes ~.
TEST(ComposeRewrite, TagsAreLookedThroughAndEverythingElseIsPassedOver)
{
    std::vector<VersionedImage> web = {{"web", "web", "web:kestravine-5"}};
    struct Case {
        const char* yaml;
        const char* expected;
    } const cases[] = {
        {"!root\nservices: !svc\n  web: !one\n    build: .\n", "!root\nservices: !svc\n  web: !one\n    image: \"web:kestravine-5\"\n"},
        {"services:\n  web: just text\n", "services:\n  web: just text\n"},
        {"services:\n  other:\n    build: .\n", "services:\n  other:\n    build: .\n"},
        {"services: [web]\n", "services:\n  - web\n"},
        {"- services\n", "- services\n"},
        {"name: no services\n", "name: no services\n"},
        {"", "~\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewrite(c.yaml, web), c.expected) << c.yaml;
}

// Both services alias one anchor. Only web is listed, so jobs must still show build: the edit
// reaches web alone.
TEST(ComposeRewrite, ServicesThatShareAnAnchorAreChangedApart)
{
    YamlValue root = parse_yaml(rewrite(
        "x-app: &app\n  build: .\n  restart: always\nservices:\n  web: *app\n  jobs: *app\n",
        {{"web", "app-web:latest", "app-web:kestravine-9"}}));
    EXPECT_EQ(keys_of(service(root, "web")), (std::vector<std::string>{"image", "restart"}));
    EXPECT_EQ(keys_of(service(root, "jobs")), (std::vector<std::string>{"build", "restart"}));
}

// web drops the build it got from *app and gets its tag. api loses both its own build and the
// merged one. job loses its own build. extra, merged into services from *more, is deployed too.
// other is not listed and keeps the merged build and image.
TEST(ComposeRewrite, ABuildGivenByAMergeKeyIsGoneFromTheDeployedService)
{
    std::vector<VersionedImage> images = {{"web", "app-web", "app-web:kestravine-7"},
        {"api", "team/api", "team/api:kestravine-7"}, {"job", "job", "job:kestravine-7"},
        {"extra", "extra", "extra:kestravine-7"}};
    YamlValue rewritten = parse_yaml(rewrite(
        "x-app: &app\n  build: ./app\n  image: team/app\n  restart: always\n"
        "x-log: &log\n  logging: {driver: local}\n"
        "x-more: &more\n  extra:\n    <<: *app\n"
        "services:\n"
        "  <<: *more\n"
        "  web:\n    <<: [*log, *app]\n    environment:\n      <<: {A: \"1\"}\n"
        "  api:\n    <<: *app\n    build: ./api\n"
        "  job:\n    <<: *log\n    build: ./job\n"
        "  other:\n    <<: *app\n",
        images));
    // As compose reads it: only the versioned image, no build, everything else as before.
    YamlValue read = apply_merge_keys(rewritten);
    EXPECT_EQ(service(read, "web"), parse_yaml("logging: {driver: local}\nenvironment: {A: \"1\"}\nimage: \"app-web:kestravine-7\"\nrestart: always\n"));
    EXPECT_EQ(service(read, "api"), parse_yaml("image: \"team/api:kestravine-7\"\nrestart: always\n"));
    EXPECT_EQ(service(read, "job"), parse_yaml("logging: {driver: local}\nimage: \"job:kestravine-7\"\n"));
    EXPECT_EQ(service(read, "extra"), parse_yaml("restart: always\nimage: \"extra:kestravine-7\"\n"));
    EXPECT_EQ(service(read, "other"), parse_yaml("build: ./app\nimage: team/app\nrestart: always\n"));
    // Only the deployed services that a merge gave a build lose their merge entries.
    EXPECT_EQ(keys_of(service(rewritten, "web")), (std::vector<std::string>{"logging", "environment", "image", "restart"}));
    EXPECT_EQ(keys_of(*yaml_lookup(service(rewritten, "web"), "environment")), (std::vector<std::string>{"<<"}));
    // job's merge brings only logging, so its << entry stays while its own build becomes image.
    EXPECT_EQ(keys_of(service(rewritten, "job")), (std::vector<std::string>{"<<", "image"}));
    EXPECT_EQ(keys_of(service(rewritten, "other")), (std::vector<std::string>{"<<"}));
    // The merge entry under services stays first, and extra, which came from it, is written after
    // the existing services.
    EXPECT_EQ(keys_of(*yaml_lookup(rewritten, "services")), (std::vector<std::string>{"<<", "web", "api", "job", "other", "extra"}));
}

TEST(ComposeRewrite, EveryThingButTheChangedServicesReadsBackUnchanged)
{
    auto text = base::read_whole_file(std::string(KV_SOURCE_DIR) + "/tests/engine/fixtures/shop-compose.yml");
    ASSERT_TRUE(text.has_value());
    YamlValue expected = parse_yaml(*text);
    std::vector<VersionedImage> images = {{"web", "shop/web:1.4", "shop/web:kestravine-42"},
        {"worker", "shop/worker", "shop/worker:kestravine-42"}, {"missing", "x", "x:kestravine-42"}};
    // The expected tree applies the same images to the parsed fixture, so the text rewrite must
    // match that tree edit exactly; missing names no service and changes nothing.
    point_services_at_images(expected, images);

    YamlValue rewritten = parse_yaml(rewrite(*text, images));
    EXPECT_EQ(rewritten, expected);
    EXPECT_EQ(yaml_lookup(service(rewritten, "api"), "build")->text, "./api");
    EXPECT_EQ(yaml_lookup(service(rewritten, "worker"), "image")->text, "shop/worker:kestravine-42");
    EXPECT_EQ(keys_of(service(rewritten, "worker")), (std::vector<std::string>{"deploy", "image", "entrypoint", "environment"}));
}

TEST(ComposeRewrite, UnreadableComposeTextNamesTheParser)
{
    // The unclosed flow sequence makes parsing fail, and the error must keep the parser's position
    // text.
    auto rewritten = rewrite_compose("services:\n  web: [\n", {});
    ASSERT_FALSE(rewritten.has_value());
    EXPECT_TRUE(rewritten.error().starts_with("compose 파싱 실패: ")) << rewritten.error();
    EXPECT_NE(rewritten.error().find(" at line "), std::string::npos) << rewritten.error();
}

}
}
