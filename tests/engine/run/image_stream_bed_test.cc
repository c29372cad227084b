// The image stream against the bed's sshd, with scripted docker programs on both ends: a
// local one in the login search path and a remote one first on the server's PATH.
#include "engine/run/image_stream.h"

#include <chrono>
#include <thread>

#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "support/bed.h"
#include "support/deploy_bed.h"
#include "support/fake_program.h"
#include "support/lossy_link.h"
#include "support/run_events.h"
#include "support/self_status.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

using kv::testing::LocalFakeBin;
using ::testing::ElementsAre;

// Service api, source tag team/api:1 and versioned tag team/api:kestravine-42, as the expected log
// lines show.
const VersionedImage image{"api", "team/api:1", "team/api:kestravine-42"};
const std::string image_id = "sha256:4f1c0e3b9a7d6c5e2f8a1b0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e";

class ImageStreamBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_KEY", "KV_SSH_FAKE_BIN");
        // The members are optional so they are built only after the bed requirement check at the
        // top of SetUp.
        home.emplace();
        LocalFakeBin::get();
        session.emplace(kv::testing::bed_session());
    }
    void TearDown() override
    {
        // Dropping both scripted dockers keeps one test's scripts from answering the next test.
        remote_docker.reset();
        LocalFakeBin::get().remove("docker");
    }

    void script_local_save(const std::string& script) { LocalFakeBin::get().install("docker", script); }
    void script_remote_docker(const std::string& script)
    {
        // The old fake command is reset before the new one is made at the same name.
        remote_docker.reset();
        remote_docker.emplace(kv::testing::bed_var("KV_SSH_FAKE_BIN"), "docker", "#!/bin/sh\n" + script);
    }
    Status transfer(bool compress = false)
    {
        return transfer_image(sink, *session, cancel_requested, image, compress);
    }
    // The start of a docker save stream: a tar whose manifest names image_id (the rest of a
    // scripted stream can be anything). Gives its path; its size is manifest_size().
    std::string manifest_tar() const
    {
        // The manifest's Config is image_id without its 7-character "sha256:" prefix, plus
        // ".json". The transfer must recover the id from it to tag the loaded image.
        std::filesystem::path folder = home->path() / "save";
        kv::testing::write_text_file(folder / "manifest.json",
            fmt::format(R"([{{"Config":"{}.json","RepoTags":["team/api:1"]}}])", image_id.substr(7)));
        std::string tar = (home->path() / "manifest.tar").string();
        // Blocking factor 1 keeps the archive at the minimum record size, so manifest_size() stays
        // small and exact.
        auto made = kv::testing::run_program("tar", {"-b1", "-cf", tar, "-C", folder.string(), "manifest.json"});
        EXPECT_TRUE(made) << made.error();
        return tar;
    }
    size_t manifest_size() const { return std::filesystem::file_size(home->path() / "manifest.tar"); }
    std::filesystem::path pid_file() const { return home->path() / "save.pid"; }
    std::optional<pid_t> recorded_save_pid() const
    {
        std::string text = kv::testing::read_text_file(pid_file());
        // An empty pid file means the local save script never started or never wrote its pid.
        if (text.empty())
            return std::nullopt;
        return static_cast<pid_t>(std::stoi(text));
    }

    std::optional<kv::testing::TemporaryHome> home;
    std::optional<SshSession> session;
    std::optional<kv::testing::FakeCommand> remote_docker;
    kv::testing::RecordingSink sink;
    std::atomic<bool> cancel_requested{false};
};

TEST_F(ImageStreamBed, ProgressIsLoggedPerSixteenMebibytesSent)
{
    // The remote load drains its input, and tag succeeds only with exactly the streamed id and the
    // versioned tag; any other command exits 5. The local save refuses arguments other than "save
    // team/api:1".
    script_remote_docker(fmt::format("case \"$1\" in load) cat > /dev/null ;; tag) [ \"$2 $3\" = '{} team/api:kestravine-42' ] ;; *) exit 5 ;; esac\n", image_id));
    std::string tar = manifest_tar();
    // The manifest plus zeros makes exactly 16777216 bytes, so exactly one progress line is
    // expected.
    script_local_save(fmt::format("[ \"$1 $2\" = 'save team/api:1' ] || exit 4\ncat '{}'\nhead -c {} /dev/zero\n", tar, 16777216 - manifest_size()));
    ASSERT_TRUE(transfer());
    EXPECT_THAT(kv::testing::log_texts(sink),
        ElementsAre("Transferring image: team/api:1 (api)...\n", "  ↑ 16 MB sent\n",
            "✓ Image transferred + tagged: team/api:kestravine-42\n"));
    // The session's time-out goes back to 0 once the transfer ends.
    EXPECT_EQ(libssh2_session_get_timeout(session->raw()), 0) << "the time-out holds only while streaming";

    kv::testing::RecordingSink shorter;
    // One byte short of 16 MiB, so no progress line is logged.
    script_local_save(fmt::format("cat '{}'\nhead -c {} /dev/zero\n", tar, 16777215 - manifest_size()));
    ASSERT_TRUE(transfer_image(shorter, *session, cancel_requested, image, false));
    EXPECT_THAT(kv::testing::log_texts(shorter),
        ElementsAre("Transferring image: team/api:1 (api)...\n", "✓ Image transferred + tagged: team/api:kestravine-42\n"));
}

// The tag's command starts while docker load still runs; it must tag only after a load that
// succeeded, with the streamed id.
TEST_F(ImageStreamBed, TagFollowsOnlyALoadThatSucceeded)
{
    // Runs a command on the server and gives its stdout, or an empty string after recording the
    // failure.
    auto remote = [&](const std::string& command) {
        auto output = exec_remote(*session, command);
        EXPECT_TRUE(output) << output.error();
        return output ? output->stdout_text : std::string();
    };
    std::string tar = manifest_tar();
    script_local_save(fmt::format("cat '{}'\nhead -c 100000 /dev/zero\n", tar));
    // The load sleeps 1 s before creating its marker, so a tag that ran early would exit 9. Status
    // 0 expects one tag line with the id. Status 2 expects no tag call at all, so the file never
    // exists.
    for (int load_status : {0, 2}) {
        SCOPED_TRACE(load_status);
        remote("rm -f ~/.kv-loaded ~/.kv-tagged");
        script_remote_docker(fmt::format("case \"$1\" in\n"
                                         "load) cat > /dev/null; sleep 1; touch ~/.kv-loaded; exit {} ;;\n"
                                         "tag) echo \"$2 $3\" >> ~/.kv-tagged; [ -e ~/.kv-loaded ] || exit 9 ;;\n"
                                         "esac\n",
            load_status));
        auto result = transfer();
        EXPECT_EQ(result.has_value(), load_status == 0) << (result ? "" : result.error());
        EXPECT_EQ(remote("cat ~/.kv-tagged 2>/dev/null || true"),
            load_status == 0 ? fmt::format("{} team/api:kestravine-42\n", image_id) : "");
    }
}

TEST_F(ImageStreamBed, CompressedStreamIsGzipThatTheServerCanRead)
{
    std::string tar = manifest_tar();
    // tail -c +N starts at byte N, so manifest_size() + 1 skips exactly the manifest. The rest
    // must equal the remote script itself ($0).
    script_remote_docker(fmt::format("case \"$1\" in load) gzip -dc | tail -c +{} | cmp -s - \"$0\" || exit 9 ;; esac\n", manifest_size() + 1));
    // After the manifest the local save prints the remote script itself, so the server can compare.
    script_local_save(fmt::format("cat '{}' '{}/docker'\n", tar, kv::testing::bed_var("KV_SSH_FAKE_BIN")));
    auto result = transfer(true);
    EXPECT_TRUE(result) << result.error();
}

TEST_F(ImageStreamBed, FailureMessages)
{
    struct Case {
        std::string name;
        std::string remote;
        std::string local;
        std::string message;
    };
    // Save errors are trimmed, and a killed save leaves nothing after the colon. A load that ends
    // mid-stream is reported apart from one that fails after it, whose stdout and trimmed stderr
    // are joined by a newline. A stream with no manifest fails at the tagging step.
    std::vector<Case> cases = {
        {"docker load ends during the stream",
            "case \"$1\" in load) head -c 1000 > /dev/null; echo 'unexpected EOF' >&2; exit 3 ;; esac\n",
            "head -c 100000000 /dev/urandom\n", "원격 docker load 가 전송 중 종료됐습니다 (code 3): unexpected EOF"},
        {"docker save fails", "case \"$1\" in load) cat > /dev/null; exit 1 ;; esac\n",
            "echo '  Error: No such image: team/api:1  ' >&2\nexit 1\n", "docker save 실패: Error: No such image: team/api:1"},
        {"docker save killed", "case \"$1\" in load) cat > /dev/null ;; esac\n", "kill -KILL $$\n", "docker save 실패: "},
        {"docker save fails in the middle of the stream", "case \"$1\" in load) cat > /dev/null ;; esac\n",
            "head -c 3000000 /dev/urandom\necho 'Error response from daemon: layer vanished' >&2\nexit 1\n",
            "docker save 실패: Error response from daemon: layer vanished"},
        {"docker load fails after the stream",
            "case \"$1\" in load) cat > /dev/null; echo out; echo ' bad archive ' >&2; exit 2 ;; esac\n",
            "head -c 1000 /dev/zero\n", "원격 docker load 실패 (code 2): out\nbad archive"},
        {"tagging fails", "case \"$1\" in load) cat > /dev/null ;; tag) echo ' No such image ' >&2; exit 1 ;; esac\n",
            fmt::format("cat '{}'\nhead -c 1000 /dev/zero\n", manifest_tar()), "이미지 버전 태깅 실패: No such image"},
        {"the stream names no image", "case \"$1\" in load) cat > /dev/null ;; esac\n", "head -c 1000 /dev/zero\n",
            "이미지 버전 태깅 실패: docker save 출력에 이미지 ID가 없습니다"},
    };
    for (const auto& test : cases) {
        // Each failure must give the same message with and without compression, log only the
        // opening line and restore the time-out.
        for (bool compress : {false, true}) {
            SCOPED_TRACE(fmt::format("{}{}", test.name, compress ? ", compressed" : ""));
            script_remote_docker(test.remote);
            script_local_save(test.local);
            kv::testing::RecordingSink own;
            auto result = transfer_image(own, *session, cancel_requested, image, compress);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), test.message);
            EXPECT_THAT(kv::testing::log_texts(own), ElementsAre("Transferring image: team/api:1 (api)...\n"));
            EXPECT_EQ(libssh2_session_get_timeout(session->raw()), 0);
        }
    }
}

TEST_F(ImageStreamBed, CancelWhileStreamingKillsDockerSaveAndLeavesNoThread)
{
    script_remote_docker("case \"$1\" in load) cat > /dev/null ;; *) exit 7 ;; esac\n");
    // The local save records its pid, then streams without end, so only cancelling can stop it.
    script_local_save(fmt::format("echo $$ > '{}'\nwhile :; do head -c 65536 /dev/urandom; sleep 0.01; done\n",
        pid_file().string()));
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        std::filesystem::remove(pid_file());
        cancel_requested = false;
        // An unchanged thread count afterwards shows that every thread the transfer started was
        // joined.
        const size_t threads_before = kv::testing::thread_count();
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            cancel_requested = true;
        });
        kv::testing::RecordingSink own;
        auto result = transfer_image(own, *session, cancel_requested, image, compress);
        canceller.join();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "배포가 취소되었습니다.");
        auto pid = recorded_save_pid();
        ASSERT_TRUE(pid);
        // kill with signal 0 fails once the process is gone; an unreaped child would still answer.
        EXPECT_EQ(::kill(*pid, 0), -1) << "docker save was killed and reaped";
        EXPECT_EQ(kv::testing::thread_count(), threads_before) << "every compression thread was joined";
    }

    // With the flag already set, the transfer must fail at once with the cancel message and log
    // nothing.
    cancel_requested = true;
    kv::testing::RecordingSink before;
    auto early = transfer_image(before, *session, cancel_requested, image, true);
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error(), "배포가 취소되었습니다.");
    EXPECT_TRUE(kv::testing::log_texts(before).empty()) << "nothing starts for a cancelled image";
}

TEST_F(ImageStreamBed, ServerThatStopsReadingTimesOutAfterSixtySeconds)
{
    // The remote docker load never reads its input; the local save offers far more than the
    // channel and socket buffers hold.
    script_remote_docker("case \"$1\" in load) exec sleep 75 ;; esac\n");
    script_local_save(fmt::format("echo $$ > '{}'\nexec head -c 1000000000 /dev/zero\n", pid_file().string()));
    // The remote sleep of 75 s outlasts the 60 s stall limit, so the stall check ends the
    // transfer, not the load.
    auto started = std::chrono::steady_clock::now();
    auto result = transfer();
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "60초 동안 전송이 진행되지 않았습니다 — 네트워크 또는 서버가 응답하지 않습니다.");
    // The bounds bracket the 60 s limit with room for a slow bed.
    EXPECT_GE(took, std::chrono::seconds(59));
    EXPECT_LT(took, std::chrono::seconds(90));
    auto pid = recorded_save_pid();
    ASSERT_TRUE(pid);
    // The blocked local save must also be killed and reaped.
    EXPECT_EQ(::kill(*pid, 0), -1);
}
// This process's processor time so far, user and system.
std::chrono::microseconds processor_time()
{
    // Zero-initialized so the sum is defined. The result adds user and system time, each seconds
    // plus microseconds.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto micros = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
    return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// sshd and its session killed while the stream waits for the server to take more: the
// stream names the closed connection at once and waits without spinning meanwhile.
TEST_F(ImageStreamBed, ServerKilledMidStreamEndsTheStreamAtOnceWithoutSpinning)
{
    // The session goes through this link, whose kill_server ends the server side, instead of the
    // shared bed session.
    kv::testing::LossyLink link;
    ASSERT_TRUE(link.start());
    auto connected = connect_ssh(link.settings());
    ASSERT_TRUE(connected) << connected.error();
    script_remote_docker("case \"$1\" in load) exec sleep 120 ;; esac\n");
    script_local_save("exec head -c 1000000000 /dev/zero\n");

    std::optional<std::chrono::steady_clock::time_point> killed;
    std::chrono::microseconds processor_at_kill{};
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Processor time is sampled just before the kill, so processor_used counts only the wait
        // after it.
        processor_at_kill = processor_time();
        killed = std::chrono::steady_clock::now();
        EXPECT_TRUE(link.kill_server());
    });
    auto result = transfer_image(sink, *connected, cancel_requested, image, false);
    const auto ended = std::chrono::steady_clock::now();
    const auto processor_used = processor_time() - processor_at_kill;
    killer.join();
    ASSERT_TRUE(killed);
    ASSERT_FALSE(result);
    // Either wording is accepted, since which one arrives depends on timing.
    EXPECT_TRUE(result.error() == "이미지 스트리밍 실패: connection closed by the server"
        || result.error() == "이미지 스트리밍 실패: Connection reset by peer (os error 104)")
        << result.error();
    // The stream must end within 2 s of the kill and use under 300 ms of processor time meanwhile.
    EXPECT_LT(ended - *killed, std::chrono::seconds(2));
    EXPECT_LT(processor_used, std::chrono::milliseconds(300)) << "the stream spun while it waited";
}
}
}
