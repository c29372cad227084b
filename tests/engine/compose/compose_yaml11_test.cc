// The rewritten compose text read by an independent YAML 1.1 reader (PyYAML on libyaml, as the
// compose tools use it) means what the user's file meant.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <sys/wait.h>

#include <fmt/format.h>

#include "base/file.h"
#include "engine/compose/rewrite.h"
#include "engine/ssh/shell_quote.h"
#include "support/bed.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

struct Comparison {
    int exit_status = -1;
    std::string output;
};

// Debian's interpreter, where python3-yaml puts PyYAML with libyaml.
constexpr const char* python = "/usr/bin/python3";

// Builds one shell line from the interpreter, the checker script and every path, each
// shell-quoted. It then reads the merged output in 4096-byte chunks until fread returns 0. The
// paths are a flat list taken as pairs, and the test expects one `same` line per pair.
Comparison compare_with_pyyaml(const std::vector<std::filesystem::path>& pairs)
{
    const std::string script = std::string(KV_SOURCE_DIR) + "/tests/engine/support/yaml11_same.py";
    std::string line = fmt::format("{} {}", python, shell_quote(script));
    for (const std::filesystem::path& path : pairs)
        line += " " + shell_quote(path.string());
    // Sending stderr into the same pipe means a Python traceback becomes part of `output`, so a
    // failing comparison prints it.
    line += " 2>&1";
    Comparison result;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, n);
    int status = ::pclose(pipe);
    // A child killed by a signal, or a failed popen, leaves the status at -1, which never equals
    // the expected 0.
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool pyyaml_available()
{
    // Returns true only when the shell reports status 0, which requires that `import yaml`
    // succeeded. All output is discarded.
    return std::system(fmt::format("{} -c 'import yaml' >/dev/null 2>&1", python).c_str()) == 0;
}

class ComposeYaml11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FAIL() returns from SetUp, so in CI the GTEST_SKIP below is not reached and a missing
        // module counts as a failure.
        if (!pyyaml_available()) {
            if (testing::running_in_ci())
                FAIL() << "python3 with PyYAML is missing (package python3-yaml)";
            GTEST_SKIP() << "python3 with PyYAML is missing";
        }
    }

    std::filesystem::path write(const std::string& name, std::string_view text) const
    {
        std::filesystem::path path = home_.path() / name;
        // Binary mode writes the text byte for byte, with no newline translation that could change
        // what the YAML reader sees.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    testing::TemporaryHome home_;
};

TEST_F(ComposeYaml11, RewrittenFixturesMeanTheSame)
{
    std::vector<std::filesystem::path> pairs;
    std::string expected;
    // Each fixture adds two paths, original first and then rewritten, plus one expected `same`
    // line. The five names therefore give ten paths and five lines.
    for (const std::string name : {"shop-compose", "korean-blog", "minimal", "edge-services", "escapes"}) {
        auto original = base::read_whole_file(std::string(KV_SOURCE_DIR) + "/tests/engine/fixtures/" + name + ".yml");
        ASSERT_TRUE(original.has_value()) << name;
        auto rewritten = rewrite_compose(*original, {});
        ASSERT_TRUE(rewritten.has_value()) << rewritten.error();
        pairs.push_back(write(name + ".original.yml", *original));
        pairs.push_back(write(name + ".rewritten.yml", *rewritten));
        expected += "same\n";
    }
    // A single interpreter run checks every pair.
    Comparison same = compare_with_pyyaml(pairs);
    EXPECT_EQ(same.output, expected);
    EXPECT_EQ(same.exit_status, 0);
}

}
}
