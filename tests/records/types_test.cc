/*
 * Checks how the record types map to and from JSON through the json reader and writer: defaults
 * for absent keys, which optional fields get written, the exact compact and pretty layouts, and
 * the error texts for wrong types, lengths, duplicates and missing keys. read_text parses a whole
 * document and adds a line and column to its errors. from_value parses first and then reads from
 * the finished tree, so its errors carry no position. Records may also be given as JSON arrays
 * whose elements fill the fields in declaration order, and the tests pin down how short and long
 * arrays are reported.
 */
#include "records/types.h"

#include <gtest/gtest.h>

namespace kv::records {
namespace {

// Reads T from an already parsed tree, so reader errors come without the position that read_text
// appends; callers pass only well-formed JSON, since the tree is dereferenced even after the parse
// check fails.
template <class T>
Result<T> from_value(std::string_view text)
{
    auto tree = json::parse_value(text);
    EXPECT_TRUE(tree) << text;
    return json::read_value<T>(*tree);
}

TEST(ServerConfigJson, EmptySshConfigTakesStoredDefaults)
{
    // An empty sshConfig object is accepted: port and authMethod take 22 and "key", and the key
    // path stays absent, so the written form gains those two keys and leaves privateKeyPath out.
    auto server = json::read_text<ServerConfig>(R"({"sshConfig":{}})");
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(server->ssh_config.port, 22);
    EXPECT_EQ(server->ssh_config.auth_method, "key");
    EXPECT_FALSE(server->ssh_config.private_key_path);
    EXPECT_EQ(json::write_compact(*server),
        R"({"id":"","name":"","sshConfig":{"host":"","username":"","port":22,"authMethod":"key"}})");
}

TEST(ServerConfigJson, FileLayoutIsExact)
{
    // Pretty layout indents two spaces per level and puts a space after each colon, and a default
    // ServerConfig still writes every non-optional key.
    EXPECT_EQ(json::write_pretty(std::vector<ServerConfig>{ServerConfig{}}), R"([
  {
    "id": "",
    "name": "",
    "sshConfig": {
      "host": "",
      "username": "",
      "port": 22,
      "authMethod": "key"
    }
  }
])");
}

TEST(ServerConfigJson, PasswordIsNeitherReadNorWritten)
{
    // Two password keys still parse, whereas a repeated id fails below, and the written form holds
    // no password key at all.
    auto servers = json::read_text<std::vector<ServerConfig>>(
        R"([{"id":"s","sshConfig":{"host":"h","password":"secret","password":"again"}}])");
    ASSERT_TRUE(servers) << servers.error();
    EXPECT_EQ(json::write_pretty(*servers).find("password"), std::string::npos);
}

TEST(ServerConfigJson, ArrayForms)
{
    // In array form ServerConfig takes three elements: id, name and sshConfig.
    EXPECT_EQ(json::read_text<ServerConfig>(R"(["a","b"])").error(),
        "invalid length 2, expected struct ServerConfig with 3 elements at line 1 column 8");
    EXPECT_EQ(from_value<ServerConfig>(R"([])").error(), "invalid length 2, expected struct ServerConfig with 3 elements");
    // The third element is itself an sshConfig in array form, host then username, with port and
    // authMethod defaulted.
    auto server = json::read_text<ServerConfig>(R"(["a","b",["h","u"]])");
    ASSERT_TRUE(server) << server.error();
    EXPECT_EQ(json::write_compact(*server),
        R"({"id":"a","name":"b","sshConfig":{"host":"h","username":"u","port":22,"authMethod":"key"}})");
}

TEST(ServerConfigJson, DataFileErrorsCarryPositions)
{
    EXPECT_EQ(json::read_text<std::vector<ServerConfig>>("[\n  {\"id\": \"a\"}\n]").error(),
        "missing field `sshConfig` at line 2 column 13");
    // Column 16 is the colon after the second "id", counting from the opening bracket as column 1.
    EXPECT_EQ(json::read_text<std::vector<ServerConfig>>(R"([{"id":"a","id":"b","sshConfig":{}}])").error(),
        "duplicate field `id` at line 1 column 16");
    EXPECT_EQ(json::read_text<std::vector<ServerConfig>>(R"({"id":"a"})").error(),
        "invalid type: map, expected a sequence at line 1 column 0");
}

TEST(ComposeProfileJson, ArrayLengthAndNulls)
{
    // Three elements are enough for ComposeProfile, leaving envFilePath absent.
    auto three = json::read_text<ComposeProfile>(R"(["i","n","c.yml"])");
    ASSERT_TRUE(three);
    EXPECT_FALSE(three->env_file_path);
    // read_text stops at the fifth element and reports it as trailing text at column 22, the comma
    // after null, whereas from_value reads the finished tree and reports the array length instead.
    EXPECT_EQ(json::read_text<ComposeProfile>(R"(["i","n","c.yml",null,1])").error(),
        "trailing characters at line 1 column 22");
    EXPECT_EQ(from_value<ComposeProfile>(R"(["i","n","c.yml",null,1])").error(),
        "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(from_value<ComposeProfile>(R"(["i"])").error(),
        "invalid length 2, expected struct ComposeProfile with 4 elements");
    // An explicit null for the optional envFilePath reads as absent and is not written back, but a
    // null for the plain string name is a type error.
    auto null_env = from_value<ComposeProfile>(R"({"composePath":"c","envFilePath":null})");
    ASSERT_TRUE(null_env);
    EXPECT_EQ(json::write_compact(*null_env), R"({"id":"","name":"","composePath":"c"})");
    EXPECT_EQ(from_value<ComposeProfile>(R"({"composePath":"c","name":null})").error(),
        "invalid type: null, expected a string");
}

TEST(DeploymentJson, BuildOptionsWrittenOnlyWhenPresent)
{
    // buildOptions is left out while empty and written with empty arrays once set; a null
    // buildOptions reads as absent, but a null inside it is rejected.
    Deployment deployment;
    EXPECT_EQ(json::write_compact(deployment),
        R"({"id":"","name":"","composeProfileId":"","serverConfigId":"","remotePath":""})");
    deployment.build_options = BuildOptions{};
    EXPECT_EQ(json::write_compact(deployment),
        R"({"id":"","name":"","composeProfileId":"","serverConfigId":"","remotePath":"","buildOptions":{"buildArgs":[],"buildSecrets":[]}})");
    EXPECT_EQ(from_value<Deployment>(R"({"buildOptions":{"buildArgs":null}})").error(),
        "invalid type: null, expected a sequence");
    auto absent = from_value<Deployment>(R"({"buildOptions":null})");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->build_options);
}

TEST(PrefsJson, EmptyPrefsAreAnEmptyObjectInBothLayouts)
{
    // Empty prefs are {} in the pretty layout too, with no line break between the braces.
    EXPECT_EQ(json::write_compact(Prefs{}), "{}");
    EXPECT_EQ(json::write_pretty(Prefs{}), "{}");
    Prefs prefs;
    prefs.last_compose_id = "c";
    EXPECT_EQ(json::write_compact(prefs), R"({"lastComposeId":"c"})");
}

TEST(RequestTypesJson, RequiredKeysInDeclarationOrder)
{
    struct Case {
        std::string_view text;
        std::string_view error;
    };
    // Missing keys are reported in field declaration order, not text order: with only remotePath
    // present the error names composePath. In array form DeployConfig needs all 8 elements, a
    // nested SshRuntime array reports its own length, and ImageInfo arrays need 5 elements, while
    // a two-element sshConfig array is accepted.
    const Case deploy_cases[] = {
        {R"({"remotePath":"/r"})", "missing field `composePath`"},
        {R"({"composePath":"c","sshConfig":{"host":"h","username":"u"}})", "missing field `remotePath`"},
        {R"({"composePath":"c","remotePath":"/r","sshConfig":null})", "invalid type: null, expected struct SshRuntime"},
        {R"({"composePath":"c","remotePath":"/r","sshConfig":{"host":"h"}})", "missing field `username`"},
        {R"({"composePath":"c","remotePath":"/r","compress":null,"sshConfig":{"host":"h","username":"u"}})",
            "invalid type: null, expected a boolean"},
        {R"({"composePath":"c","remotePath":"/r","selectedImages":[{"service":"s","image":"i","hasDockerfile":1}],"sshConfig":["h","u"]})",
            "invalid type: integer `1`, expected a boolean"},
        {R"(["d"])", "invalid length 1, expected struct DeployConfig with 8 elements"},
        {R"(["d","c",null,[]])", "invalid length 4, expected struct DeployConfig with 8 elements"},
        {R"(["d","c",null,[],"/r",null,true])", "invalid length 7, expected struct DeployConfig with 8 elements"},
        {R"(["d","c",null,[],"/r",null,true,[]])", "invalid length 0, expected struct SshRuntime with 6 elements"},
        {R"({"composePath":"c","remotePath":"/r","selectedImages":[["s","i"]],"sshConfig":["h","u"]})",
            "invalid length 2, expected struct ImageInfo with 5 elements"},
    };
    // Every case must fail, with exactly the first problem the reader meets.
    for (const auto& c : deploy_cases) {
        auto config = from_value<DeployConfig>(c.text);
        ASSERT_FALSE(config) << c.text;
        EXPECT_EQ(config.error(), c.error) << c.text;
    }
}

TEST(RequestTypesJson, DeployConfigDefaults)
{
    // Absent keys here take compress true, no selected images, port 0 and an empty auth method,
    // unlike the stored ServerConfig's 22 and "key"; a null password reads as absent.
    auto config = from_value<DeployConfig>(
        R"({"composePath":"c","remotePath":"/r","sshConfig":{"host":"h","username":"u","password":null}})");
    ASSERT_TRUE(config) << config.error();
    EXPECT_TRUE(config->compress);
    EXPECT_TRUE(config->selected_images.empty());
    EXPECT_EQ(config->ssh_config.port, 0);
    EXPECT_EQ(config->ssh_config.auth_method, "");
    EXPECT_FALSE(config->ssh_config.password);
    EXPECT_FALSE(config->ssh_config.private_key_path);
}

TEST(ResultTypesJson, WrittenExactly)
{
    // An absent error and the two absent optional image fields are left out entirely; non-ASCII
    // text is written as UTF-8 rather than escaped.
    EXPECT_EQ(json::write_compact(DeployResult{true, std::nullopt}), R"({"success":true})");
    EXPECT_EQ(json::write_compact(DeployResult{false, "실패"}), R"({"success":false,"error":"실패"})");
    EXPECT_EQ(json::write_compact(ImageInfo{"web", "app:1", true, std::nullopt, std::nullopt}),
        R"({"service":"web","image":"app:1","hasDockerfile":true})");
    EXPECT_EQ(json::write_compact(std::vector<ServerSummary>{{"i", "n", "h", "u"}}),
        R"([{"id":"i","name":"n","host":"h","username":"u"}])");
}

TEST(SettingsBundleJson, VersionRequiredAndTimeUpTo128Bits)
{
    // Column 2 is the closing brace of {}.
    EXPECT_EQ(json::read_text<SettingsBundle>("{}").error(), "missing field `kestravineExportVersion` at line 1 column 2");
    EXPECT_EQ(json::read_text<SettingsBundle>("[]").error(),
        "invalid length 0, expected struct SettingsBundle with 6 elements at line 1 column 1");
    // The second array element is exported_at_ms, given as 2^128 − 1, the largest u128, which must
    // read without overflow.
    auto bundle = json::read_text<SettingsBundle>(R"([1,340282366920938463463374607431768211455])");
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(bundle->exported_at_ms, ~base::u128{0});
    // The version is a u32: a negative number is a value error and a quoted number a type error,
    // each positioned at the last character of the offending value (columns 29 and 30).
    EXPECT_EQ(json::read_text<SettingsBundle>(R"({"kestravineExportVersion":-1})").error(),
        "invalid value: integer `-1`, expected u32 at line 1 column 29");
    EXPECT_EQ(json::read_text<SettingsBundle>(R"({"kestravineExportVersion":"1"})").error(),
        "invalid type: string \"1\", expected u32 at line 1 column 30");
}

}
}
