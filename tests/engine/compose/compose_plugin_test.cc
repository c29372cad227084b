// What the app derives from a compose file, held against what the real compose v2 plugin
// itself reads from it ("docker compose config" needs no engine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "base/trim.h"
#include "engine/compose/analysis.h"
#include "engine/compose/project.h"
#include "engine/compose/rewrite.h"
#include "engine/local/process.h"
#include "json/value.h"
#include "support/bed.h"
#include "support/environment.h"
#include "support/temporary_directory.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

// Outcome of one compose run; exit_code stays -1 when the process could not start or its status
// could not be read.
struct ComposeRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// The plugin as users have it, "docker compose", unless KV_COMPOSE_PLUGIN names its binary.
std::vector<std::string> compose_command()
{
    // An empty KV_COMPOSE_PLUGIN counts as unset.
    const char* plugin = std::getenv("KV_COMPOSE_PLUGIN");
    if (plugin != nullptr && *plugin != '\0')
        return {plugin};
    return {"docker", "compose"};
}

// Runs compose with stdin from null and both outputs piped; environment overrides variables for
// the child only. If spawning fails, its error text goes into err.
ComposeRun run_compose(const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment = {})
{
    std::vector<std::string> command = compose_command();
    ProcessSpec spec;
    spec.program = command.front();
    spec.arguments.assign(command.begin() + 1, command.end());
    spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
    spec.environment_overrides = environment;
    spec.stdin_mode = Stdio::Null;
    spec.stdout_mode = Stdio::Pipe;
    spec.stderr_mode = Stdio::Pipe;
    ComposeRun run;
    auto child = ChildProcess::spawn(spec);
    if (!child) {
        run.err = child.error();
        return run;
    }
    auto err_pipe = child->take_stderr();
    // stderr drains on its own thread while stdout is read here, so a child filling one pipe
    // cannot stall while the other is read to its end. The join before wait makes run.err
    // complete.
    std::jthread err_reader([&run, pipe = std::move(*err_pipe)]() mutable {
        run.err = pipe.read_to_end().value_or("");
    });
    run.out = child->take_stdout()->read_to_end().value_or("");
    err_reader.join();
    auto status = child->wait();
    run.exit_code = status ? status->code_or_minus_one() : -1;
    return run;
}

// Gives null for non-objects as well as for missing keys, so lookups can chain without kind
// checks.
const json::Value* member(const json::Value& object, std::string_view key)
{
    return object.kind == json::Kind::Object ? object.find(key) : nullptr;
}

// Removes every member with that key, not only the first.
void erase_member(json::Value& object, std::string_view key)
{
    std::erase_if(object.members, [key](const auto& entry) { return entry.first == key; });
}

// Casts away const because member takes a const value; the config itself is mutable, so callers
// edit the service in place.
json::Value* service_of(json::Value& config, std::string_view name)
{
    json::Value* services = const_cast<json::Value*>(member(config, "services"));
    return services ? const_cast<json::Value*>(member(*services, name)) : nullptr;
}

// Where two JSON trees first differ, object members compared by key; nothing when equal.
std::optional<std::string> first_difference(const json::Value& left, const json::Value& right, const std::string& at)
{
    // With equal member counts, finding every left key on the right leaves no room for extra right
    // keys. Paths read like .services.web.ports[0], and the root is the empty string.
    if (left.kind != right.kind || left.boolean != right.boolean || left.text != right.text
        || left.items.size() != right.items.size() || left.members.size() != right.members.size())
        return at;
    // Array items are compared by position, so reordering counts as a difference.
    for (size_t index = 0; index < left.items.size(); ++index) {
        if (auto difference = first_difference(left.items[index], right.items[index], fmt::format("{}[{}]", at, index)))
            return difference;
    }
    for (const auto& [key, value] : left.members) {
        const json::Value* other = right.find(key);
        if (!other)
            return at + "." + key;
        if (auto difference = first_difference(value, *other, at + "." + key))
            return difference;
    }
    return std::nullopt;
}

class ComposePlugin : public ::testing::Test {
protected:
    // Asks compose for its version first. Without a working plugin the tests skip, except when
    // KV_BED is 1, where a missing plugin fails them.
    void SetUp() override
    {
        ComposeRun version = run_compose({"version"});
        if (version.exit_code == 0)
            return;
        std::string reason = fmt::format("no compose v2 plugin ({}): {}", fmt::join(compose_command(), " "), version.err);
        if (testing::bed_var("KV_BED") == "1")
            FAIL() << reason;
        GTEST_SKIP() << reason;
    }

    // The project as compose reads it with all profiles on; a failure fails the test.
    json::Value config_of(const std::filesystem::path& compose_file)
    {
        // --profile * turns on every profile, so services behind profiles appear too. A failed
        // parse gives an empty Value after the EXPECTs report it.
        ComposeRun run = run_compose({"-f", compose_file.string(), "--profile", "*", "config", "--format", "json"});
        EXPECT_EQ(run.exit_code, 0) << compose_file << ": " << run.err;
        auto config = json::parse_value(run.out);
        EXPECT_TRUE(config.has_value()) << config.error() << "\n"
                                        << run.out;
        return config.value_or(json::Value{});
    }

    testing::TemporaryDirectory directory_{"kv-compose"};
    // What the runs read must come from the file and its folder alone.
    testing::ScopedEnv project_name_{"COMPOSE_PROJECT_NAME", std::nullopt};
    // COMPOSE_FILE and COMPOSE_PROFILES, like COMPOSE_PROJECT_NAME, would otherwise choose the
    // files compose reads and the active profiles.
    testing::ScopedEnv compose_file_{"COMPOSE_FILE", std::nullopt};
    testing::ScopedEnv profiles_{"COMPOSE_PROFILES", std::nullopt};
};

// For each folder name, including the Kelvin sign and dotted capital I, compose_project_name must
// equal the name compose writes into its config, or be app where compose refuses the folder. Then,
// with that name passed as COMPOSE_PROJECT_NAME, the image compose lists for the build-only
// service plus :latest must equal analyze_compose's default image.
TEST_F(ComposePlugin, ProjectNameAndDefaultImageAreComposeOwn)
{
    const char* folders[] = {"My App", "my.app", "Shop", "_app", "-app", "__-x_Y", "Ünïcode-1", "\u212Aelvin",
        "\u0130stanbul", "1st", "a b.c", "ABC_def-9", "..x", "한글", "___", "-"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        std::filesystem::path compose_file = directory_.path() / folder / "docker-compose.yml";
        std::filesystem::create_directories(compose_file.parent_path());
        testing::write_text_file(compose_file, "services:\n  web:\n    build: .\n");
        std::string project = compose_project_name(compose_file.string());

        ComposeRun own = run_compose({"-f", compose_file.string(), "config", "--format", "json"});
        if (own.exit_code == 0) {
            auto config = json::parse_value(own.out);
            ASSERT_TRUE(config.has_value()) << config.error();
            ASSERT_NE(member(*config, "name"), nullptr);
            EXPECT_EQ(project, member(*config, "name")->text);
        } else {
            // Compose refuses a folder of which no name is left; the app falls back to its own.
            EXPECT_NE(own.err.find("project name must not be empty"), std::string::npos) << own.err;
            EXPECT_EQ(project, "app");
        }

        // The run hands the name over; compose must take it and build the default image under it.
        ComposeRun images = run_compose({"-f", compose_file.string(), "config", "--images"}, {{"COMPOSE_PROJECT_NAME", project}});
        EXPECT_EQ(images.exit_code, 0) << images.err;
        auto analysis = analyze_compose(compose_file.string());
        ASSERT_TRUE(analysis.has_value()) << analysis.error();
        ASSERT_EQ(analysis->images.size(), 1u);
        EXPECT_EQ(analysis->images[0].image, fmt::format("{}:latest", base::trim_view(images.out)));
    }
}

struct Deployment {
    const char* fixture;
    std::vector<std::string> deployed;
};

// For each fixture, the services listed with a Dockerfile must be exactly those compose gives a
// build, and any image compose names must match. The deployed services get versioned tags and the
// text is rewritten. Compose must then read each deployed service with no build and the tag as its
// image. With build and image removed from those services in both configs, nothing else may
// differ.
TEST_F(ComposePlugin, RewrittenFileReadsTheSameButForTheDeployedImages)
{
    const Deployment deployments[] = {
        {"merge-keys.yml", {"web", "api", "worker", "cron", "plain"}},
        {"merge-overrides.yml", {"sidecar", "own-build", "merged-image", "tagged", "folded"}},
        {"shop-compose.yml", {"web", "api", "worker"}},
        {"minimal.yml", {"app"}},
        {"escapes.yml", {}},
    };
    for (const Deployment& deployment : deployments) {
        SCOPED_TRACE(deployment.fixture);
        // One folder serves every fixture, so the project name and default image names stay the
        // same; overwrite_existing replaces the previous fixture's copy.
        std::filesystem::path folder = directory_.path() / "stack";
        std::filesystem::create_directories(folder);
        std::filesystem::path original = folder / "docker-compose.yml";
        std::filesystem::path rewritten = folder / "rewritten.yml";
        std::filesystem::copy_file(std::string(KV_SOURCE_DIR) + "/tests/engine/fixtures/" + deployment.fixture, original,
            std::filesystem::copy_options::overwrite_existing);

        auto analysis = analyze_compose(original.string());
        ASSERT_TRUE(analysis.has_value()) << analysis.error();
        json::Value expected = config_of(original);
        std::set<std::string> built_by_compose;
        for (const auto& [name, service] : member(expected, "services")->members) {
            if (member(service, "build"))
                built_by_compose.insert(name);
        }
        std::set<std::string> listed_with_build;
        std::vector<VersionedImage> images;
        for (const records::ImageInfo& image : analysis->images) {
            json::Value* read = service_of(expected, image.service);
            ASSERT_NE(read, nullptr) << image.service;
            if (const json::Value* named = member(*read, "image"))
                EXPECT_EQ(image.image, named->text) << image.service;
            if (!image.has_dockerfile)
                continue;
            listed_with_build.insert(image.service);
            // Only services both built and named as deployed get a versioned image; the size check
            // below catches a deployed name that analysis did not list with a build.
            if (std::find(deployment.deployed.begin(), deployment.deployed.end(), image.service) != deployment.deployed.end())
                images.push_back({image.service, image.image, versioned_tag(image.image, "1700000000000")});
        }
        EXPECT_EQ(listed_with_build, built_by_compose);
        ASSERT_EQ(images.size(), deployment.deployed.size());

        auto text = rewrite_compose(analysis->content, images);
        ASSERT_TRUE(text.has_value()) << text.error();
        testing::write_text_file(rewritten, *text);
        json::Value actual = config_of(rewritten);
        for (const VersionedImage& image : images) {
            json::Value* before = service_of(expected, image.service);
            json::Value* after = service_of(actual, image.service);
            ASSERT_NE(before, nullptr) << image.service;
            ASSERT_NE(after, nullptr) << image.service;
            EXPECT_EQ(member(*after, "build"), nullptr) << image.service;
            ASSERT_NE(member(*after, "image"), nullptr) << image.service;
            EXPECT_EQ(member(*after, "image")->text, image.tag);
            // Removing build and image from the same services on both sides leaves the comparison
            // to everything the rewrite must not touch.
            for (json::Value* service : {before, after}) {
                erase_member(*service, "build");
                erase_member(*service, "image");
            }
        }
        auto difference = first_difference(expected, actual, "");
        EXPECT_FALSE(difference.has_value()) << "first difference at " << difference.value_or("") << "\nrewritten:\n"
                                             << *text;
    }
}

}
}
