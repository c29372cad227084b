// prune_old_versions against the test bed's real sshd, with a scripted docker on the remote PATH.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <set>

#include <sys/socket.h>

#include "engine/run/image_versions.h"
#include "support/bed.h"
#include "support/fake_docker.h"
#include "support/recording_sink.h"
#include "support/temporary_home.h"

namespace kv::engine {
namespace {

// Lists what $STATE/<repository with / as _>.tags holds and logs each rmi argument on its own
// line to $STATE/rmi; an rmi of a reference in $STATE/in-use fails like docker does. ps lists
// $STATE/containers, the images containers were made from.
constexpr std::string_view scripted_docker = R"j(
if [ "$1" = ps ]; then
  cat "$STATE/containers" 2>/dev/null
  exit 0
fi
if [ "$1 $2" = "image ls" ]; then
  ref=${6#reference=}; repo=${ref%:kestravine-\*}
  cat "$STATE/${repo//\//_}.tags" 2>/dev/null
  exit 0
fi
if [ "$1" = rmi ]; then
  shift
  printf '%s\n' "$@" >> "$STATE/rmi"
  [ "$1" = -- ] && shift
  for ref in "$@"; do
    if grep -qx "$ref" "$STATE/in-use" 2>/dev/null; then
      echo "Error response from daemon: conflict: unable to remove repository reference \"$ref\" (must force) - container 1a2b is using its referenced image" >&2
      exit 1
    fi
  done
  exit 0
fi
exit 127)j";

class PruneBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
        home_.emplace();
        docker_.emplace(scripted_docker);
    }

    void write_state(const std::string& name, std::string_view text)
    {
        std::ofstream(docker_->state() / name) << text;
    }

    std::vector<std::string> removed() const
    {
        std::ifstream in(docker_->state() / "rmi");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    enum class Connection {
        Open,
        Broken
    };

    std::vector<std::string> prune(const std::vector<VersionedImage>& images, Connection connection = Connection::Open,
        const std::set<std::string>& kept_tags = {})
    {
        auto session = testing::connect_to_bed();
        EXPECT_TRUE(session.has_value()) << session.error();
        if (!session)
            return {};
        if (connection == Connection::Broken)
            ::shutdown(session->socket(), SHUT_RDWR);
        prune_old_versions(*session, images, kept_tags, sink_);
        return sink_.log_payloads();
    }

    const testing::FakeDocker& docker() const { return *docker_; }

private:
    std::optional<testing::TemporaryHome> home_;
    std::optional<testing::FakeDocker> docker_;
    testing::RecordingSink sink_;
};

TEST_F(PruneBed, OnlyVersionsBeyondTheThreeNewestAreRemovedInOneCommand)
{
    write_state("team_api.tags", "team/api:kestravine-5\nteam/api:kestravine-40\nteam/api:kestravine-300\n"
                                 "team/api:kestravine-2000\nteam/api:kestravine-old\n");
    auto logs = prune({{"api", "team/api:1.2", "team/api:kestravine-2000"}});
    EXPECT_EQ(logs, (std::vector<std::string>{R"j("\n🧹 Pruning old versions (keeping 3)...\n")j", R"j("✓ Removed 1: team/api:kestravine-5\n")j"}));
    EXPECT_EQ(removed(), (std::vector<std::string>{"--", "team/api:kestravine-5"}));
    auto calls = docker().calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].ends_with("|image ls --format {{.Repository}}:{{.Tag}} --filter reference=team/api:kestravine-*")) << calls[0];
    EXPECT_TRUE(calls[1].ends_with("|ps --all --no-trunc --format {{.Image}}")) << calls[1];
    EXPECT_TRUE(calls[2].ends_with("|rmi -- team/api:kestravine-5")) << calls[2];
}

TEST_F(PruneBed, ThreeOrNoVersionsLeaveNothingToPrune)
{
    write_state("shop.tags", "shop:kestravine-1\nshop:kestravine-2\nshop:kestravine-3\n");
    auto logs = prune({{"web", "shop:latest", "shop:kestravine-3"}, {"api", "empty", "empty:kestravine-3"}});
    EXPECT_EQ(logs, (std::vector<std::string>{R"j("\n🧹 Pruning old versions (keeping 3)...\n")j", R"j("  shop: nothing to prune\n")j", R"j("  empty: nothing to prune\n")j"}));
    EXPECT_EQ(docker().calls().size(), 2u);
    EXPECT_TRUE(removed().empty());
}

TEST_F(PruneBed, AVersionInUseGivesAWarningWithDockersText)
{
    write_state("web.tags", "web:kestravine-1\nweb:kestravine-2\nweb:kestravine-3\nweb:kestravine-4\nweb:kestravine-5\n");
    write_state("in-use", "web:kestravine-1\n");
    auto logs = prune({{"web", "web", "web:kestravine-5"}});
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], R"j("⚠ 일부 옛 이미지를 지우지 못했습니다: Error response from daemon: conflict: unable to remove repository reference \"web:kestravine-1\" (must force) - container 1a2b is using its referenced image\n")j");
    EXPECT_EQ(removed(), (std::vector<std::string>{"--", "web:kestravine-2", "web:kestravine-1"}));
}

TEST_F(PruneBed, ASharedRepositoryIsHandledOncePerImage)
{
    write_state("shared.tags", "shared:kestravine-1\nshared:kestravine-2\nshared:kestravine-3\nshared:kestravine-4\n");
    auto logs = prune({{"web", "shared:web", "shared:kestravine-4"}, {"jobs", "shared:jobs", "shared:kestravine-4"}});
    EXPECT_EQ(docker().calls().size(), 5u);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[1], R"j("✓ Removed 1: shared:kestravine-1\n")j");
    EXPECT_EQ(logs[2], R"j("✓ Removed 1: shared:kestravine-1\n")j");
}

TEST_F(PruneBed, NeverRemovesTheRunsOwnTagsContainersImagesOrOtherDeploymentsTags)
{
    write_state("web.tags", "web:kestravine-1\nweb:kestravine-2\nweb:kestravine-3\nweb:kestravine-4\nweb:kestravine-5\n"
                            "web:kestravine-6\nweb:kestravine-7\nweb:kestravine-8\nother:kestravine-1\n--force\n");
    // A stopped container of version 2 and one made from an image id.
    write_state("containers", "web:kestravine-2\nsha256:0123\n");
    // The run's own version is the oldest one listed (its clock was behind).
    auto logs = prune({{"web", "web:1", "web:kestravine-1"}}, Connection::Open, {"web:kestravine-3"});
    EXPECT_EQ(removed(), (std::vector<std::string>{"--", "web:kestravine-5", "web:kestravine-4"}));
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(logs[1], R"j("✓ Removed 2: web:kestravine-5, web:kestravine-4\n")j");
}

TEST_F(PruneBed, AListingThatCannotRunSkipsTheImageWithAWarning)
{
    auto logs = prune({{"api", "team/api:1.2", "team/api:kestravine-9"}, {"web", "web", "web:kestravine-9"}}, Connection::Broken);
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_TRUE(logs[1].starts_with(R"j("⚠ team/api: 버전 목록 조회 실패 — 채널 생성 실패: )j")) << logs[1];
    EXPECT_TRUE(logs[2].starts_with(R"j("⚠ web: 버전 목록 조회 실패 — )j")) << logs[2];
    EXPECT_TRUE(docker().calls().empty());
}

}
}
