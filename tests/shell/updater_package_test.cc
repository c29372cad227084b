/*
 * Runs the updater's download and install road end to end over FakeTransport, with packages signed
 * by a real minisign key and a program file in a temporary folder. UpdateRoad writes an old script
 * with mode 0751 and builds an Updater for version 1.2.1; update serves a body at the package URL,
 * downloads through RecordedProgress, installs, and returns the failure text. After each failure,
 * the program's bytes, its mode and the folder's single entry are checked, so no failure may leave
 * a partial file behind. Further tests cover download bounds, writes failing under a file-size
 * limit, which releases a check offers, and falling back between endpoints.
 */
#include <csignal>
#include <filesystem>
#include <fmt/core.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "shell/updater/updater.h"
#include "support/elf_fixture.h"
#include "support/fake_transport.h"
#include "support/minisign_keys.h"

namespace kv::shell::updater {
namespace {

using testing::FakeTransport;
using testing::MinisignKeys;

constexpr std::string_view package_url = "https://updates.test/kestravine.gz";
// With target linux, arch x86_64 and version 1.2.1 this becomes the URL that
// ChecksOffersOnlyANewerRelease serves.
constexpr std::string_view endpoint = "https://updates.test/{{target}}/{{arch}}/{{current_version}}/";

// Each progress call is recorded as text and chunk lengths are summed into received, so tests can
// check both the order and the byte bound.
struct RecordedProgress : DownloadProgress {
    void started(std::optional<uint64_t> length) override
    {
        // "-" marks a download with no announced length.
        events.push_back("Started " + (length ? std::to_string(*length) : "-"));
    }
    void chunk(uint64_t length) override
    {
        events.push_back("Progress " + std::to_string(length));
        received += length;
    }
    void finished() override { events.push_back("Finished"); }
    std::vector<std::string> events;
    uint64_t received = 0;
};

// A program installed in a folder of its own, an updater for it and the server's packages.
class UpdateRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        program_ = folder_.path() / "kestravine";
        testing::write_file(program_, old_program_);
        // An unusual mode, so the test can see that the install keeps it.
        chmod(program_.c_str(), 0751);
        transport_ = std::make_shared<FakeTransport>();
        updater_ = std::make_unique<Updater>(
            UpdaterSettings{{std::string(endpoint)}, keys_.public_key(), "1.2.1", program_}, transport_);
    }

    Release release(std::string signature, std::string_view version = "1.3.0") const
    {
        Release release;
        // Dereferenced unchecked, so every offered text must parse; "v1.1.0" is one of them.
        release.version = *parse_version(version);
        release.version_text = version;
        release.url = package_url;
        release.signature = std::move(signature);
        return release;
    }

    // Serves body and runs the whole road; the failure text, or "" when it installed.
    std::string update(std::string body, const std::string& signature, std::string_view offered = "1.3.0")
    {
        // operator[] creates the entry with status 200 if the case has not served it; settings a
        // case put there stay in place.
        transport_->served[std::string(package_url)].body = std::move(body);
        auto package = updater_->download(release(signature, offered), progress_);
        if (!package) {
            return package.error();
        }
        // install runs only after the download succeeded; a download failure is returned first.
        auto installed = updater_->install(*package);
        return installed ? "" : installed.error();
    }

    void expect_program_untouched()
    {
        EXPECT_EQ(testing::read_file(program_), old_program_);
        struct stat info;
        ASSERT_EQ(stat(program_.c_str(), &info), 0);
        // Only permission bits are compared; the file-type bits are masked off.
        EXPECT_EQ(info.st_mode & 07777, 0751u);
        EXPECT_EQ(testing::folder_entries(folder_.path()), std::vector<std::string>{"kestravine"});
    }

    testing::TemporaryFolder folder_;
    std::filesystem::path program_;
    const std::string old_program_ = "#!/bin/sh\necho 1.2.1\n";
    const std::string new_program_ = testing::program_with_version("1.3.0");
    MinisignKeys keys_;
    std::shared_ptr<FakeTransport> transport_;
    std::unique_ptr<Updater> updater_;
    RecordedProgress progress_;
};

TEST_F(UpdateRoad, InstallsAVerifiedPackageKeepingTheMode)
{
    std::string package = testing::gzip(new_program_);
    // Half the size plus one gives exactly two chunks, so a 101-byte package streams 51 and then
    // 50.
    transport_->chunk_size = package.size() / 2 + 1;
    for (auto form : {MinisignKeys::Form::prehashed, MinisignKeys::Form::plain}) {
        // The old program is rewritten each round, so the second form also installs over it.
        testing::write_file(program_, old_program_);
        progress_.events.clear();
        ASSERT_EQ(update(package, keys_.sign(package, form)), "");
        EXPECT_EQ(testing::read_file(program_), new_program_);
        struct stat info;
        ASSERT_EQ(stat(program_.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0751u);
        EXPECT_EQ(testing::folder_entries(folder_.path()), std::vector<std::string>{"kestravine"});
        size_t second = package.size() - transport_->chunk_size;
        EXPECT_EQ(progress_.events,
            (std::vector<std::string>{"Started " + std::to_string(package.size()),
                "Progress " + std::to_string(transport_->chunk_size),
                "Progress " + std::to_string(second), "Finished"}));
    }
}

TEST_F(UpdateRoad, AnyFailureLeavesTheProgramAndNoTemporaryFile)
{
    MinisignKeys other;
    const std::string package = testing::gzip(new_program_);
    const std::string signature = keys_.sign(package);
    std::string tampered = package;
    // Flipping one bit in the middle keeps the size but breaks the signature.
    tampered[tampered.size() / 2] ^= 1;
    const std::string not_gzip = "plainly not gzip";
    // Cutting 10 bytes removes the 8-byte gzip trailer and more; the cut file is signed anyway, so
    // only the gzip check can refuse it.
    const std::string cut_gzip = package.substr(0, package.size() - 10);
    const std::string trailing = package + "more";
    const std::string older = testing::gzip(testing::program_with_version("1.1.0"));
    const std::string running = testing::gzip(testing::program_with_version("1.2.1"));
    // Signed, whole gzip, yet not a program the install accepts.
    const std::string script = testing::gzip(old_program_);

    struct Case {
        std::string name;
        std::function<std::string()> run;
        std::string failure;
    };
    // Each case fails at a different stage: signature, transport, announced length, gzip form, or
    // the new program's own version, which must equal the offered one and be above the running
    // 1.2.1.
    const Case cases[] = {
        {"tampered", [&] { return update(tampered, signature); },
            "the update package does not match its signature"},
        {"other key", [&] { return update(package, other.sign(package)); }, "the update was signed with key "},
        {"no signature", [&] { return update(package, ""); },
            "the update signature is not a minisign signature file"},
        {"truncated signature", [&] { return update(package, signature.substr(0, 40)); },
            "the update signature is not a minisign signature file"},
        {"cut download",
            [&] {
                // The stream stops halfway, as a dropped connection does.
                transport_->served[std::string(package_url)].cut_after = package.size() / 2;
                return update(package, signature);
            },
            "the download of https://updates.test/kestravine.gz ended before the whole package arrived"},
        {"short of the announced length",
            [&] {
                // Announcing 7 bytes more than the body makes the stream end short of its own
                // length.
                transport_->served[std::string(package_url)].announced = package.size() + 7;
                return update(package, signature);
            },
            fmt::format("the update package ended after {} of {} bytes", package.size(), package.size() + 7)},
        {"server error",
            [&] {
                transport_->served[std::string(package_url)].status = 404;
                return update(package, signature);
            },
            "the update server answered with status 404"},
        {"signed but not gzip", [&] { return update(not_gzip, keys_.sign(not_gzip)); },
            "the update package is not a whole gzip file: "},
        {"signed but cut gzip", [&] { return update(cut_gzip, keys_.sign(cut_gzip)); },
            "the update package is not a whole gzip file: "},
        {"signed gzip with trailing bytes", [&] { return update(trailing, keys_.sign(trailing)); },
            "the update package holds data after its gzip stream"},
        {"an older signed program offered as newer", [&] { return update(older, keys_.sign(older), "9.9.9"); },
            "업데이트 설치 실패: 새 프로그램의 버전(1.1.0)이 제공된 버전(9.9.9)과 다릅니다"},
        {"the running version offered as itself", [&] { return update(running, keys_.sign(running), "1.2.1"); },
            "업데이트 설치 실패: 새 프로그램의 버전(1.2.1)이 실행 중인 버전(1.2.1)보다 높지 않습니다"},
        {"an older version offered as itself", [&] { return update(older, keys_.sign(older), "v1.1.0"); },
            "업데이트 설치 실패: 새 프로그램의 버전(1.1.0)이 실행 중인 버전(1.2.1)보다 높지 않습니다"},
        {"a signed program without a version note", [&] { return update(script, keys_.sign(script)); },
            "업데이트 설치 실패: 새 프로그램이 이 시스템의 실행 파일이 아닙니다"},
    };
    for (const Case& c : cases) {
        // Cleared each round so a cut, an announced length or a status from one case does not
        // carry over to the next.
        transport_->served.clear();
        std::string failure = c.run();
        // starts_with lets a case match on the opening of a text that ends in details such as a
        // key id or a gzip error.
        EXPECT_TRUE(!failure.empty() && failure.starts_with(c.failure)) << c.name << ": " << failure;
        expect_program_untouched();
    }
}

TEST_F(UpdateRoad, ADownloadStopsAtItsBoundAndLeavesNothing)
{
    const std::string package = testing::gzip(new_program_);
    const std::string signature = keys_.sign(package);
    struct Case {
        std::string name;
        std::optional<uint64_t> announced;
        uint64_t streamed;
        uint64_t bound;
        std::string failure;
    };
    // With no length, an endless stream is cut at package_size_limit; a stream longer than its
    // announcement is cut at that length; an announcement above the limit is refused before any
    // byte arrives, so received stays 0.
    const Case cases[] = {
        {"no length, endless", std::nullopt, package_size_limit + 4 * 1024 * 1024, package_size_limit,
            fmt::format("업데이트 다운로드 실패: 패키지가 한도({} 바이트)를 넘어 중단했습니다", package_size_limit)},
        {"longer than announced", package.size(), 3 * package.size(), package.size(),
            fmt::format("업데이트 다운로드 실패: 패키지가 한도({} 바이트)를 넘어 중단했습니다", package.size())},
        {"announced above the limit", package_size_limit + 1, package_size_limit + 1, 0,
            fmt::format("업데이트 다운로드 실패: 패키지 크기({} 바이트)가 한도({} 바이트)를 넘습니다",
                package_size_limit + 1, package_size_limit)},
    };
    for (const Case& c : cases) {
        auto& served = transport_->serve(std::string(package_url), 200, package);
        // emplace sets the outer optional, so even std::nullopt replaces the default of announcing
        // the body's length with an unknown one.
        served.announced.emplace(c.announced);
        // The body repeats until this many bytes have gone, so the updater has to stop on its own.
        served.repeated_to = c.streamed;
        // 1 MiB chunks keep the unannounced stream of limit plus 4 MiB to few turns; with a length
        // announced, chunks are 100 bytes.
        transport_->chunk_size = c.announced ? 100 : 1024 * 1024;
        progress_.received = 0;
        EXPECT_EQ(update(package, signature), c.failure) << c.name;
        // Progress never reports more than the bound, so a chunk crossing it is not counted.
        EXPECT_LE(progress_.received, c.bound) << c.name;
        expect_program_untouched();
    }
}

// A file-size limit makes writes fail as a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The current limits are saved for the destructor; ignoring SIGXFSZ makes a write past the
        // limit fail with EFBIG instead of killing the process.
        getrlimit(RLIMIT_FSIZE, &saved_);
        saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit changes and the hard limit stays, so the destructor can raise it
        // back.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, saved_handler_);
    }

private:
    rlimit saved_{};
    void (*saved_handler_)(int) = nullptr;
};

TEST_F(UpdateRoad, AFullDiskFailsTheDownloadOrTheInstallation)
{
    const std::string package = testing::gzip(new_program_);
    // Under 1000 bytes the package itself can be written in the second round, so that failure
    // moves to writing the unpacked program.
    ASSERT_LT(package.size(), 1000u);
    const std::string signature = keys_.sign(package);
    std::string failure;
    {
        // Half the package size fails while the downloaded package is written.
        FileSizeLimit limit(package.size() / 2);
        failure = update(package, signature);
    }
    // Error 27 is EFBIG on Linux, shown with the system's text.
    EXPECT_EQ(failure, "cannot write the update package: File too large (os error 27)");
    expect_program_untouched();
    {
        FileSizeLimit limit(1000);
        failure = update(package, signature);
    }
    EXPECT_EQ(failure, "cannot write the new program: File too large (os error 27)");
    expect_program_untouched();
}

TEST_F(UpdateRoad, ChecksOffersOnlyANewerRelease)
{
    const std::string url = "https://updates.test/linux/x86_64/1.2.1/";
    auto answer = [](std::string_view version) {
        return fmt::format(R"({{"version":"{}","url":"https://updates.test/k.gz","signature":"c2ln"}})", version);
    };
    struct Case {
        std::string body;
        std::optional<std::string> offered;
    };
    // Only a version above 1.2.1 is offered: a 1.2.2 pre-release is, but 1.2.1 itself, 1.2.1 with
    // build metadata, a 1.2.1 pre-release and an older version are not.
    const Case cases[] = {
        {answer("1.3.0"), "1.3.0"},
        {answer("1.2.2-rc.1"), "1.2.2-rc.1"},
        {answer("1.2.1"), std::nullopt},
        {answer("1.2.1+other"), std::nullopt},
        {answer("1.2.1-rc.9"), std::nullopt},
        {answer("0.9.0"), std::nullopt},
    };
    for (const Case& c : cases) {
        transport_->serve(url, 200, c.body);
        auto found = updater_->check();
        ASSERT_TRUE(found) << found.error();
        // Compares the offered version text, or nullopt when the check found no release.
        EXPECT_EQ(*found ? std::optional((*found)->version_text) : std::nullopt, c.offered) << c.body;
    }
    // The template filled in for this platform and version gives the requested URL.
    EXPECT_EQ(transport_->requested.front(), url);
}

TEST(UpdaterCheck, AnUnreachableEndpointGivesWayToTheNext)
{
    auto transport = std::make_shared<FakeTransport>();
    const std::string first = "https://one.test/1.2.1", second = "https://two.test/1.2.1";
    // No key and a missing program path, since check needs neither.
    Updater updater({{"https://one.test/{{current_version}}", "https://two.test/{{current_version}}"},
                        "", "1.2.1", "/nowhere/kestravine"},
        transport);
    // The first URL is not served, so the fake cannot reach it and the check moves on to the
    // second, whose 204 means no update.
    transport->serve(second, 204, "");
    auto found = updater.check();
    ASSERT_TRUE(found) << found.error();
    EXPECT_FALSE(*found);
    EXPECT_EQ(transport->requested, (std::vector<std::string>{first, second}));

    // A 503 from the first endpoint also gives way, but invalid JSON from the second fails the
    // check.
    transport->serve(first, 503, "");
    transport->serve(second, 200, "{");
    found = updater.check();
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().starts_with("the update answer is not valid JSON")) << found.error();

    transport->served.erase(second);
    found = updater.check();
    ASSERT_FALSE(found);
    // With neither endpoint reachable, the error names the last one tried.
    EXPECT_EQ(found.error(), "cannot reach https://two.test/1.2.1: Could not resolve host");
}

}
}
