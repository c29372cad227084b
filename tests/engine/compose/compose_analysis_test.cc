/*
 * Tests how compose files become image lists. YAML text is parsed and passed to
 * list_compose_images with a compose file path, and each result is compared as compact JSON, so
 * member order and omitted members matter. Case tables cover build forms, tags, merge keys and the
 * default image name derived from the folder. analyze_compose is checked on a fixture.
 * ComposeFiles writes files under a temporary home to check analyze_compose's error messages, and
 * that load_compose_by_path gives nothing for the same bad paths.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

#include "engine/compose/analysis.h"
#include "support/bed.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

using records::ImageInfo;

// Fixtures are found in the source tree through KV_SOURCE_DIR, set at build time.
std::string fixture_path(const char* name)
{
    return std::string(KV_SOURCE_DIR) + "/tests/engine/fixtures/" + name;
}

// The default path puts the file in folder Shop, so default image names in the cases start with
// shop-. A parse failure is reported and yields an empty list, so the comparison then fails with
// the YAML shown.
std::vector<ImageInfo> images_of(std::string_view yaml, std::string_view path = "/srv/Shop/docker-compose.yml")
{
    auto root = parse_yaml_value(yaml);
    EXPECT_TRUE(root.has_value()) << root.error();
    return root ? list_compose_images(*root, path) : std::vector<ImageInfo>{};
}

std::string as_json(const std::vector<ImageInfo>& images)
{
    return json::write_compact(images);
}

// Per the expectations, a build alone gives the image project-service:latest, e.g. api under Shop
// gives shop-api:latest with context ./api. A build mapping whose context is not a string gets
// context ".", while an empty string is kept. A non-string image falls back to the default name,
// but an empty string image is kept. Services without build appear only when their image is a
// string. A non-standard tag on build hides it, while !!str and tags on image are read through.
// Services under the keys 1, "" and ~ are dropped, and a root or services that is no mapping gives
// [].
TEST(ComposeAnalysis, ListsBuildServicesAndImageOnlyServices)
{
    struct Case {
        const char* yaml;
        const char* images;
    } const cases[] = {
        {"services:\n  api:\n    build: ./api\n",
            R"j([{"service":"api","image":"shop-api:latest","hasDockerfile":true,"buildContext":"./api"}])j"},
        {"services:\n  api:\n    build:\n      context: ./api\n      dockerfile: ../docker/Api.Dockerfile\n    image: team/api:1.2\n",
            R"j([{"service":"api","image":"team/api:1.2","hasDockerfile":true,"buildContext":"./api","dockerfile":"../docker/Api.Dockerfile"}])j"},
        {"services:\n  web:\n    build: {dockerfile: Dockerfile.dev}\n    image: web\n",
            R"j([{"service":"web","image":"web","hasDockerfile":true,"buildContext":".","dockerfile":"Dockerfile.dev"}])j"},
        {"services:\n  web:\n    build:\n      context: 5\n      dockerfile: [x]\n",
            R"j([{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"."}])j"},
        {"services:\n  web:\n    build:\n      context: \"\"\n",
            R"j([{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":""}])j"},
        {"services:\n  web:\n    build: .\n    image: 42\n",
            R"j([{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"."}])j"},
        {"services:\n  web:\n    build: .\n    image: \"\"\n",
            R"j([{"service":"web","image":"","hasDockerfile":true,"buildContext":"."}])j"},
        {"services:\n  db:\n    image: postgres:16\n  cache:\n    image: 6\n  none:\n    restart: always\n  text: just text\n  list: [a]\n",
            R"j([{"service":"db","image":"postgres:16","hasDockerfile":false}])j"},
        {"services:\n  web:\n    build: !reset .\n    image: web:1\n  api:\n    build: !custom {context: x}\n",
            R"j([{"service":"web","image":"web:1","hasDockerfile":false}])j"},
        {"services:\n  web:\n    build: 5\n    image: !!str 5\n  api:\n    build: [a]\n  job:\n    build: null\n    image: !tagged job\n",
            R"j([{"service":"web","image":"5","hasDockerfile":false},{"service":"job","image":"job","hasDockerfile":false}])j"},
        {"services:\n  1:\n    image: one\n  \"\":\n    image: empty\n  ~:\n    image: null-key\n  zeta:\n    image: z\n  alpha:\n    build: .\n",
            R"j([{"service":"zeta","image":"z","hasDockerfile":false},{"service":"alpha","image":"shop-alpha:latest","hasDockerfile":true,"buildContext":"."}])j"},
        {"!root\nservices: !svc\n  web: !one\n    build: !!str ./web\n",
            R"j([{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"./web"}])j"},
        {"name: nothing\n", "[]"},
        {"services: [web]\n", "[]"},
        {"- services\n", "[]"},
        {"", "[]"},
    };
    // Each failing case prints its own YAML.
    for (const Case& c : cases)
        EXPECT_EQ(as_json(images_of(c.yaml)), c.images) << c.yaml;
}

// Fields are read after merge keys apply. In a list the earlier mapping wins, so service one takes
// image a from *a but build from *b. A service's own keys win over merged ones, and build: null
// cancels a merged build. A merge directly under services adds whole services. A quoted "<<" is an
// ordinary key, so that web has neither build nor image and is not listed.
TEST(ComposeAnalysis, BuildAndImageAreReadThroughMergeKeys)
{
    struct Case {
        const char* yaml;
        const char* images;
    } const cases[] = {
        {"x-app: &app\n  build: ./app\n  restart: always\nservices:\n  web:\n    <<: *app\n  api:\n    <<: *app\n    image: team/api\n",
            R"j([{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"./app"},)j"
            R"j({"service":"api","image":"team/api","hasDockerfile":true,"buildContext":"./app"}])j"},
        {"x-a: &a {image: a}\nx-b: &b {image: b, build: {context: ./b}}\nservices:\n  one:\n    <<: [*a, *b]\n  two:\n    <<: [*b, *a]\n",
            R"j([{"service":"one","image":"a","hasDockerfile":true,"buildContext":"./b"},)j"
            R"j({"service":"two","image":"b","hasDockerfile":true,"buildContext":"./b"}])j"},
        {"x-build: &build {context: ./base, dockerfile: Base.Dockerfile}\nx-app: &app\n  build:\n    <<: *build\n    dockerfile: Own.Dockerfile\n"
         "services:\n  web:\n    <<: *app\n  cache:\n    <<: *app\n    build: null\n    image: redis\n",
            R"j([{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"./base","dockerfile":"Own.Dockerfile"},)j"
            R"j({"service":"cache","image":"redis","hasDockerfile":false}])j"},
        {"x-more: &more\n  db:\n    image: postgres\nservices:\n  <<: *more\n  web:\n    build: .\n",
            R"j([{"service":"db","image":"postgres","hasDockerfile":false},{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"."}])j"},
        {"services:\n  web:\n    \"<<\": {build: .}\n", "[]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(as_json(images_of(c.yaml)), c.images) << c.yaml;
}

// The name is the holding folder lowercased with other characters dropped: "My App" and "my.app"
// both give myapp, and "Ünï.Cöde" keeps only ncde. A leading underscore goes, and no folder, or
// one with nothing left as in the Korean name, gives app. The service key Web is lowercased in the
// image.
TEST(ComposeAnalysis, DefaultImageNameComesFromTheProjectName)
{
    struct Case {
        const char* path;
        const char* image;
    } const cases[] = {
        {"/Users/me/My App/docker-compose.yml", "myapp-web:latest"},
        {"/srv/my.app/docker-compose.yml", "myapp-web:latest"},
        {"/srv/_Shop/docker-compose.yml", "shop-web:latest"},
        {"docker-compose.yml", "app-web:latest"},
        {"/docker-compose.yml", "app-web:latest"},
        {"../docker-compose.yml", "app-web:latest"},
        {"./docker-compose.yml", "app-web:latest"},
        {"/srv/Ünï.Cöde/compose.yaml", "ncde-web:latest"},
        {"/srv/내 앱/compose.yaml", "app-web:latest"},
    };
    // at(0) throws if nothing is listed, which gtest reports as a failed test.
    for (const Case& c : cases)
        EXPECT_EQ(images_of("services:\n  Web:\n    build: .\n", c.path).at(0).image, c.image) << c.path;
}

// Images follow file order; api has no image, so its default name takes the fixture folder's name,
// fixtures.
TEST(ComposeAnalysis, AnalysesARealComposeFile)
{
    auto info = analyze_compose(fixture_path("shop-compose.yml"));
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->path, fixture_path("shop-compose.yml"));
    EXPECT_TRUE(info->content.starts_with("# Shop stack"));
    EXPECT_EQ(as_json(info->images),
        R"j([{"service":"web","image":"shop/web:1.4","hasDockerfile":true,"buildContext":"./web","dockerfile":"Dockerfile.prod"},)j"
        R"j({"service":"api","image":"fixtures-api:latest","hasDockerfile":true,"buildContext":"./api"},)j"
        R"j({"service":"worker","image":"shop/worker","hasDockerfile":true,"buildContext":".","dockerfile":"worker/Dockerfile"},)j"
        R"j({"service":"db","image":"postgres:16-alpine","hasDockerfile":false}])j");
    // Only the start of the serialised info is checked: an object whose first member is path.
    EXPECT_EQ(write_compose_info(*info).substr(0, 9), R"j({"path":")j");
}

// Each test gets its own temporary home, so files written by one test never meet another's.
class ComposeFiles : public ::testing::Test {
protected:
    // Creates parent folders as needed, writes the bytes unchanged in binary mode and returns the
    // full path as a string for use in a case.
    std::string write(const std::string& name, std::string_view bytes)
    {
        std::filesystem::path path = home_.path() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    testing::TemporaryHome home_;
};

// Each path must fail analyze_compose with the given message start, and load_compose_by_path must
// give nothing for it too. The cases are a YAML syntax error, invalid UTF-8, a missing file, empty
// and blank paths, a directory, an embedded NUL, a FIFO, a character device and a file one byte
// over compose_file_limit.
TEST_F(ComposeFiles, ParseComposeRejectsWhatLoadComposeByPathShowsAsNothing)
{
    const std::string broken = write("Broken/docker-compose.yml", "services:\n  web: [\n");
    const std::string binary = write("Binary/docker-compose.yml", "services:\n  web:\n    image: \xff\xfe\n");
    const std::string folder = (home_.path() / "Broken").string();
    const std::string good = write("Good/docker-compose.yml", "services:\n  web:\n    image: web\n");
    // compose_file_limit + 1 bytes of '#' form one YAML comment, so only the size check can reject
    // this file.
    const std::string huge = write("Huge/docker-compose.yml", std::string(compose_file_limit + 1, '#'));
    const std::string fifo = (home_.path() / "fifo.yml").string();
    // Opening a FIFO for reading blocks until a writer appears, so the case checks that it is
    // refused as a non-regular file.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string message_start;
    } const cases[] = {
        {broken, "compose 파싱 실패: "},
        {binary, "compose 파일 읽기 실패: stream did not contain valid UTF-8"},
        {(home_.path() / "missing.yml").string(), "compose 파일 읽기 실패: No such file or directory (os error 2)"},
        {"", "compose 파일 읽기 실패: No such file or directory (os error 2)"},
        {"   ", "compose 파일 읽기 실패: No such file or directory (os error 2)"},
        {folder, "compose 파일 읽기 실패: Is a directory (os error 21)"},
        // The part before the NUL names a good compose file; the path as sent names none.
        {good + std::string("\0.x", 3), "compose 파일 읽기 실패: file name contained an unexpected NUL byte"},
        {fifo, "compose 파일 읽기 실패: 일반 파일이 아닙니다 (FIFO): " + fifo},
        {"/dev/zero", "compose 파일 읽기 실패: 일반 파일이 아닙니다 (문자 장치): /dev/zero"},
        {huge, "compose 파일 읽기 실패: 파일이 너무 큽니다 (최대 4194304 바이트): " + huge},
    };
    for (const Case& c : cases) {
        auto info = analyze_compose(c.path);
        ASSERT_FALSE(info.has_value()) << c.path;
        EXPECT_TRUE(info.error().starts_with(c.message_start)) << info.error();
        EXPECT_FALSE(load_compose_by_path(c.path).has_value()) << c.path;
    }
}

// The path is used exactly as given: a leading space names a different, missing file. An empty
// file is accepted and gives empty content and no images.
TEST_F(ComposeFiles, LoadComposeByPathUsesThePathAsSent)
{
    const std::string path = write("Shop/docker-compose.yml", "services:\n  web:\n    build: .\n");
    auto info = load_compose_by_path(path);
    ASSERT_TRUE(info.has_value());
    // Literal JSON braces are doubled for fmt::format; the path fills the single {} slot
    // unchanged.
    EXPECT_EQ(write_compose_info(*info),
        fmt::format(R"j({{"path":"{}","content":"services:\n  web:\n    build: .\n","images":[{{"service":"web","image":"shop-web:latest","hasDockerfile":true,"buildContext":"."}}]}})j",
            path));
    EXPECT_FALSE(load_compose_by_path(" " + path).has_value());
    const std::string empty = write("Empty/docker-compose.yml", "");
    auto nothing = load_compose_by_path(empty);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(write_compose_info(*nothing), fmt::format(R"j({{"path":"{}","content":"","images":[]}})j", empty));
}

}
}
