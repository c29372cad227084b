// prune_old_versions against the bed's real server engine, reached through the bed's sshd.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "engine/run/image_versions.h"
#include "engine/ssh/channel.h"
#include "support/bed.h"
#include "support/fake_docker.h"
#include "support/recording_sink.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

class PruneOnDocker : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SERVER_DOCKER_HOST", "KV_BASE_IMAGE");
        home_.emplace();
        auto session = testing::connect_to_bed();
        ASSERT_TRUE(session.has_value()) << session.error();
        session_.emplace(std::move(*session));
        repository_ = fmt::format("kv-prune-{}/app", ::getpid());
    }

    void TearDown() override
    {
        if (session_)
            (void)run(fmt::format("docker rm -f kv-prune-{} >/dev/null 2>&1", ::getpid()));
        if (session_)
            (void)run(fmt::format("docker image ls --format '{{{{.Repository}}}}:{{{{.Tag}}}}' --filter reference='{}:*' | xargs -r docker rmi", repository_));
    }

    std::string run(const std::string& command)
    {
        auto output = exec_remote(*session_, command);
        EXPECT_TRUE(output.has_value()) << output.error();
        return output ? output->stdout_text : std::string();
    }

    std::vector<std::string> tags()
    {
        std::vector<std::string> lines;
        std::string listing = run(fmt::format("docker image ls --format '{{{{.Tag}}}}' --filter reference='{}:*'", repository_));
        for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(listing.substr(start, end - start));
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    std::optional<SshSession> session_;
    std::string repository_;
    testing::RecordingSink sink_;

private:
    std::optional<testing::TemporaryHome> home_;
};

TEST_F(PruneOnDocker, KeepsTheThreeNewestVersionsOfTheRepository)
{
    for (const char* version : {"5", "40", "300", "2000"})
        run(fmt::format("docker tag {} {}:kestravine-{}", testing::bed_var("KV_BASE_IMAGE"), repository_, version));
    run(fmt::format("docker tag {} {}:stable", testing::bed_var("KV_BASE_IMAGE"), repository_));

    std::vector<VersionedImage> images = {{"web", repository_ + ":latest", repository_ + ":kestravine-2000"}};
    prune_old_versions(*session_, images, {}, sink_);

    EXPECT_EQ(tags(), (std::vector<std::string>{"kestravine-2000", "kestravine-300", "kestravine-40", "stable"}));
    auto logs = sink_.log_payloads();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], fmt::format("\"✓ Removed 1: {}:kestravine-5\\n\"", repository_));

    prune_old_versions(*session_, images, {}, sink_);
    EXPECT_EQ(sink_.log_payloads().back(), fmt::format("\"  {}: nothing to prune\\n\"", repository_));
}

TEST_F(PruneOnDocker, AVersionAStoppedContainerWasMadeFromStays)
{
    for (const char* version : {"1", "2", "3", "4", "5"})
        run(fmt::format("docker tag {} {}:kestravine-{}", testing::bed_var("KV_BASE_IMAGE"), repository_, version));
    // All the tags name one image, so docker itself would only untag the container's one.
    run(fmt::format("docker create --name kv-prune-{} {}:kestravine-1 true", ::getpid(), repository_));

    std::vector<VersionedImage> images = {{"web", repository_ + ":1", repository_ + ":kestravine-5"}};
    prune_old_versions(*session_, images, {}, sink_);

    EXPECT_EQ(tags(), (std::vector<std::string>{"kestravine-1", "kestravine-3", "kestravine-4", "kestravine-5"}));
    EXPECT_EQ(sink_.log_payloads().back(), fmt::format("\"✓ Removed 1: {}:kestravine-2\\n\"", repository_));
}

}
}
