// The compose analysis and history commands as the page reaches them: through the headless
// runner's dispatcher, argument readers and texts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/file.h"
#include "engine/run/history.h"
#include "support/bed.h"
#include "support/invocation.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

class AnalysisCommands : public ::testing::Test {
protected:
    // An ASSERT failure in SetUp ends the test before its body runs.
    void SetUp() override
    {
        auto text = base::read_whole_file(std::string(KV_SOURCE_DIR) + "/tests/engine/fixtures/edge-services.yml");
        ASSERT_TRUE(text.has_value());
        edge_services_ = *text;
    }

    // Creates missing parent folders under the temporary home and writes in binary mode, so the
    // text lands byte for byte.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view text) const
    {
        std::filesystem::path path = home_.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs the command through the invocation support with JSON args, in the home folder unless
    // another directory is given.
    testing::Invocation invoke(std::string_view command, std::string_view args,
        const std::filesystem::path& directory = {}) const
    {
        testing::InvokeSetup setup;
        setup.working_directory = directory.empty() ? home_.path() : directory;
        return testing::invoke(setup, {std::string(command), std::string(args)});
    }

    // The doubled braces are fmt escapes, and write_compact makes the path a JSON string.
    static std::string path_args(const std::string& path) { return fmt::format(R"j({{"path":{}}})j", json::write_compact(path)); }

    // The "images" part the fixture gives when its directory's name is directory.
    static std::string edge_images(std::string_view directory)
    {
        // "{0}" prefixes every built image name with the directory-derived name. db keeps its own
        // image and has no build context or Dockerfile.
        return fmt::format(R"j([{{"service":"web","image":"{0}-web:latest","hasDockerfile":true,"buildContext":"./web"}},)j"
                           R"j({{"service":"api","image":"{0}-api:latest","hasDockerfile":true,"buildContext":".","dockerfile":"docker/api.Dockerfile"}},)j"
                           R"j({{"service":"worker","image":"{0}-worker:latest","hasDockerfile":true,"buildContext":"."}},)j"
                           R"j({{"service":"db","image":"postgres:16","hasDockerfile":false}}])j",
            directory);
    }

    testing::TemporaryHome home_;
    std::string edge_services_;
};

TEST_F(AnalysisCommands, BothCommandsListTheEdgeCasesAlike)
{
    // The folder "My App" yields the name "myapp" in the image names.
    const std::string path = write("My App/docker-compose.yml", edge_services_).string();
    const std::string expected = fmt::format(R"j({{"ok":{{"path":{},"content":{},"images":{}}}}})j"
                                             "\n",
        json::write_compact(path),
        json::write_compact(edge_services_), edge_images("myapp"));
    // For a valid file, both commands print the same ok object, exit 0 and write nothing to
    // stderr.
    for (std::string_view command : {"parse_compose", "load_compose_by_path"}) {
        testing::Invocation run = invoke(command, path_args(path));
        EXPECT_EQ(run.out, expected) << command;
        EXPECT_EQ(run.exit_status, 0) << command;
        EXPECT_EQ(run.err, "") << command;
    }
}

TEST_F(AnalysisCommands, ABareFileNameGivesTheDefaultDirectoryName)
{
    write("Shop/docker-compose.yml", edge_services_);
    // The relative path is read from the Shop folder, yet the image names use "app" rather than
    // the folder's name.
    testing::Invocation run = invoke("parse_compose", path_args("docker-compose.yml"), home_.path() / "Shop");
    EXPECT_EQ(run.out, fmt::format(R"j({{"ok":{{"path":"docker-compose.yml","content":{},"images":{}}}}})j"
                                   "\n",
                           json::write_compact(edge_services_), edge_images("app")));
}

TEST_F(AnalysisCommands, BrokenYamlIsRejectedByOneAndNullFromTheOther)
{
    // Bad YAML makes parse_compose print an err with exit status 1.
    const std::string broken = write("Broken/docker-compose.yml", "services:\n  web:\n    image: [unclosed\n").string();
    testing::Invocation parsed = invoke("parse_compose", path_args(broken));
    EXPECT_TRUE(parsed.out.starts_with(R"j({"err":"compose 파싱 실패: )j")) << parsed.out;
    EXPECT_EQ(parsed.exit_status, 1);

    // load_compose_by_path answers ok:null with exit 0 for broken YAML, a blank path and a missing
    // file alike.
    for (const std::string& path : {broken, std::string("   "), (home_.path() / "missing.yml").string()}) {
        testing::Invocation loaded = invoke("load_compose_by_path", path_args(path));
        EXPECT_EQ(loaded.out, "{\"ok\":null}\n") << path;
        EXPECT_EQ(loaded.exit_status, 0);
    }
    // An empty path fails at reading with the OS error text.
    testing::Invocation blank = invoke("parse_compose", path_args(""));
    EXPECT_EQ(blank.out, "{\"err\":\"compose 파일 읽기 실패: No such file or directory (os error 2)\"}\n");
}

TEST_F(AnalysisCommands, OneByteFilesAndSpecialFilesAreRejectedAtOnce)
{
    // A lone comma reaches the YAML parser and fails there.
    const std::string comma = write("Comma/docker-compose.yml", ",").string();
    const std::string fifo = (home_.path() / "fifo.yml").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero_link = (home_.path() / "zero.yml").string();
    std::filesystem::create_symlink("/dev/zero", zero_link);
    struct Case {
        std::string path;
        std::string error;
    } const cases[] = {
        {comma, "compose 파싱 실패: while parsing a block node: did not find expected node content at line 1 column 1"},
        {fifo, "compose 파일 읽기 실패: 일반 파일이 아닙니다 (FIFO): " + fifo},
        {zero_link, "compose 파일 읽기 실패: 일반 파일이 아닙니다 (문자 장치): " + zero_link},
    };
    // The FIFO has no writer and /dev/zero never ends, so reading either would block or run on.
    // The 2-second bound checks that both are rejected before any read.
    for (const Case& c : cases) {
        auto started = std::chrono::steady_clock::now();
        testing::Invocation parsed = invoke("parse_compose", path_args(c.path));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.path;
        EXPECT_EQ(parsed.out, "{\"err\":" + json::write_compact(c.error) + "}\n");
        EXPECT_EQ(parsed.exit_status, 1);
        testing::Invocation loaded = invoke("load_compose_by_path", path_args(c.path));
        EXPECT_EQ(loaded.out, "{\"ok\":null}\n") << c.path;
    }
}

TEST_F(AnalysisCommands, HistoryListReadsTheFileAndRejectsADamagedOne)
{
    const std::filesystem::path file = home_.path() / "Library" / "Application Support" / "com.kestravine.app" / "deploy-history.json";
    // With no history file, the list is empty.
    EXPECT_EQ(invoke("history_list", R"j({"deploymentId":"A"})j").out, "{\"ok\":[]}\n");

    std::vector<HistoryEntry> entries = {{"h1", "A", "1", 1, "/srv", "app", "x", {}},
        {"h2", "B", "2", 2, "/srv", "app", "y", {{"web", "web:kestravine-2"}}}, {"h3", "A", "3", 3, "/srv", "app", "z", {}}};
    write(file.lexically_relative(home_.path()), json::write_pretty(entries));
    EXPECT_EQ(invoke("history_list", R"j({"deploymentId":"A"})j").out,
        R"j({"ok":[{"id":"h3","deploymentId":"A","version":"3","createdAtMs":3,"remotePath":"/srv","project":"app","composeYaml":"z","images":[]},)j"
        R"j({"id":"h1","deploymentId":"A","version":"1","createdAtMs":1,"remotePath":"/srv","project":"app","composeYaml":"x","images":[]}]})j"
        "\n");

    // A truncated array makes history_list fail with a parse error naming a line and column, exit
    // status 1.
    write(file.lexically_relative(home_.path()), "[{\"id\": \"h1\"");
    testing::Invocation damaged = invoke("history_list", R"j({"deploymentId":"A"})j");
    EXPECT_TRUE(damaged.out.starts_with(R"j({"err":"deploy-history.json 파싱 실패: )j")) << damaged.out;
    EXPECT_NE(damaged.out.find(" at line 1 column "), std::string::npos) << damaged.out;
    EXPECT_EQ(damaged.exit_status, 1);
}

}
}
