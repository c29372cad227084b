// The SSH layer against the real OpenSSH server of the test bed (tests/bed/sshd.sh).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/trim.h"
#include "engine/ssh/channel.h"
#include "engine/ssh/connect.h"
#include "engine/ssh/scp.h"
#include "engine/ssh/shell_quote.h"
#include "support/bed.h"
#include "support/fake_program.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

// A valid ed25519 public key that the bed's server does not have.
constexpr std::string_view foreign_host_key
    = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICHn3TJWnhFFb2F5Hymvbt24R9PEiP5t7DGzB4YbeZg2";

// Fixture for tests against the bed's sshd. The settings helpers read host, port, user and key
// from the bed variables, and each test gets its own temporary home, under which the tests find
// the known_hosts file the client writes.
class SshBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_PASSWORD", "KV_SSH_KEY",
            "KV_SSH_HOST_KEY", "KV_SSH_LOG");
        // The home is made only after the bed check, so a test that the check stops creates none,
        // and each test that runs starts from a fresh home of its own.
        home_.emplace();
    }

    // Parsed from the bed variable on every call; std::stoi throws if the value is not a number.
    static std::uint16_t port() { return static_cast<std::uint16_t>(std::stoi(testing::bed_var("KV_SSH_PORT"))); }
    static std::string host() { return testing::bed_var("KV_SSH_HOST"); }
    const std::filesystem::path& home() const { return home_->path(); }
    std::filesystem::path known_hosts() const { return home() / ".ssh" / "known_hosts"; }

    // The line this client should record for the bed's server.
    static std::string expected_known_hosts_line()
    {
        std::istringstream key(testing::read_text_file(testing::bed_var("KV_SSH_HOST_KEY")));
        std::string type, blob;
        key >> type >> blob;
        return fmt::format("[{}]:{} {} {}\n", host(), port(), type, blob);
    }

    // Host, port and user only; the key and password helpers below add the way of authenticating
    // on top of these.
    static records::SshRuntime base_settings()
    {
        records::SshRuntime settings;
        settings.host = host();
        settings.port = port();
        settings.username = testing::bed_var("KV_SSH_USER");
        return settings;
    }

    // A nullopt key path leaves the choice to the client, which then looks for default key files
    // under the home, as the DefaultKey and KeyAuthentication tests show.
    static records::SshRuntime key_settings(std::optional<std::string> key_path)
    {
        records::SshRuntime settings = base_settings();
        settings.private_key_path = std::move(key_path);
        return with_run_defaults(settings);
    }

    static records::SshRuntime password_settings(std::optional<std::string> password)
    {
        records::SshRuntime settings = base_settings();
        // Only the exact string "password" selects password authentication; the
        // MethodOtherThanExactlyPassword test shows that "Password" falls back to key
        // authentication.
        settings.auth_method = "password";
        settings.password = std::move(password);
        return with_run_defaults(settings);
    }

    static Result<SshSession> connect_by_key() { return connect_ssh(key_settings(testing::bed_var("KV_SSH_KEY"))); }

    // Optional so that SetUp can create it after the bed check; home() dereferences it, so it is
    // usable only once SetUp has run.
    std::optional<testing::TemporaryHome> home_;
};

// The server's log lines written while `action` ran, once the server has logged the end of
// that connection.
template <class Action>
std::string server_log_during(Action action)
{
    // The log's size before the action marks where this connection's lines begin; everything
    // appended after that offset is what gets returned.
    const std::filesystem::path log = testing::bed_var("KV_SSH_LOG");
    const auto start = std::filesystem::file_size(log);
    action();
    std::string lines;
    // Polls up to 100 times, 50 ms apart, so about five seconds. If the marker never appears, the
    // lines read on the last attempt are returned anyway and the caller's checks see them as they
    // are.
    for (int attempt = 0; attempt < 100; ++attempt) {
        lines = testing::read_text_file(log).substr(start);
        // sshd's monitor logs this once the connection's child process is gone.
        if (lines.find("child log fd closed") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return lines;
}

TEST_F(SshBed, FirstConnectionRecordsTheHostAndLaterOnesPassSilently)
{
    {
        // The inner scope releases the first session before known_hosts is read and before the
        // second connection is made.
        auto session = connect_by_key();
        ASSERT_TRUE(session) << session.error();
    }
    EXPECT_EQ(testing::read_text_file(known_hosts()), expected_known_hosts_line());
    struct stat status {};
    ASSERT_EQ(::stat((home() / ".ssh").c_str(), &status), 0);
    // st_mode also holds the file type bits, so masking with 0777 keeps only the permissions; the
    // .ssh directory the client creates must be 0700.
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    auto again = connect_by_key();
    ASSERT_TRUE(again) << again.error();
    // The second connection matches the recorded line and writes nothing, so the file still holds
    // exactly one line.
    EXPECT_EQ(testing::read_text_file(known_hosts()), expected_known_hosts_line());
}

TEST_F(SshBed, NewHostIsAppendedKeepingTheUsersLines)
{
    // The user's file ends without a newline; the client must add one before its own line, so the
    // comment and the other host stay unchanged in front of it.
    const std::string existing = "# my hosts\nother.example ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICHn3TJWnhFFb2F5Hymvbt24R9PEiP5t7DGzB4YbeZg2";
    testing::write_text_file(known_hosts(), existing);
    auto session = connect_by_key();
    ASSERT_TRUE(session) << session.error();
    EXPECT_EQ(testing::read_text_file(known_hosts()), existing + "\n" + expected_known_hosts_line());
}

TEST_F(SshBed, LinesTheLibraryCannotParseAreSkippedAndKept)
{
    const std::string broken = "stray\n";
    // A one-word line and a line with a 5000-character key blob are both lines the client must
    // pass over while still keeping them in the file.
    const std::string long_line = "long.example ssh-ed25519 " + std::string(5000, 'A') + "\n";
    testing::write_text_file(known_hosts(), broken + long_line + expected_known_hosts_line());
    {
        auto session = connect_by_key();
        ASSERT_TRUE(session) << session.error();
    }
    // With the bed's line already present after them, it is still found and nothing is written.
    EXPECT_EQ(testing::read_text_file(known_hosts()), broken + long_line + expected_known_hosts_line());
    // Without the bed's line, the new one goes after the two kept lines rather than replacing
    // them.
    testing::write_text_file(known_hosts(), broken + long_line);
    auto first_use = connect_by_key();
    ASSERT_TRUE(first_use) << first_use.error();
    EXPECT_EQ(testing::read_text_file(known_hosts()), broken + long_line + expected_known_hosts_line());
}

// Gives the bed's running server a new host key.
bool rotate_server_host_key()
{
    // The bed directory is taken as two levels above the log file. Both paths are shell-quoted
    // because the command runs through the shell that std::system starts.
    const std::filesystem::path bed = std::filesystem::path(testing::bed_var("KV_SSH_LOG")).parent_path().parent_path();
    const std::string command = fmt::format("KV_BED_DIR={} bash {} rotate-host-key", shell_quote(bed.string()),
        shell_quote(std::string(KV_SOURCE_DIR) + "/tests/bed/sshd.sh"));
    // std::system returns 0 only when the command ran and exited with status 0, so any other
    // outcome counts as a failed rotation.
    return std::system(command.c_str()) == 0;
}

// After a first connection records the key, the server gets a new one. A password connection must
// then fail with the mismatch error before the server sees any authentication request, and
// known_hosts must stay as it was.
TEST_F(SshBed, ChangedHostKeyFailsBeforeAnyAuthentication)
{
    {
        auto first = connect_by_key();
        ASSERT_TRUE(first) << first.error();
    }
    const std::string recorded = testing::read_text_file(known_hosts());
    ASSERT_TRUE(rotate_server_host_key());

    // Result is given a failing value up front so the lambda can assign the real outcome into it.
    Result<SshSession> session = fail("not run");
    const std::string log = server_log_during([&] { session = connect_ssh(password_settings(testing::bed_var("KV_SSH_PASSWORD"))); });
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), fmt::format("호스트 키가 known_hosts에 기록된 키와 다릅니다 ({}:{})", host(), port()));
    // With neither a userauth line nor an Accepted line in the server's log, the client stopped
    // before authenticating.
    EXPECT_EQ(log.find("userauth"), std::string::npos) << log;
    EXPECT_EQ(log.find("Accepted"), std::string::npos) << log;
    EXPECT_EQ(testing::read_text_file(known_hosts()), recorded);

    // The same check does see authentication when there is one.
    std::filesystem::remove(known_hosts());
    // Control case: with known_hosts gone, the key is recorded anew and key authentication runs.
    // Assigning a failure inside the action releases the session, so the server logs the
    // connection's end and server_log_during stops waiting early. The log must then contain
    // userauth, which shows that its absence above means something.
    const std::string good_log = server_log_during([&] { session = connect_by_key(); session = fail("released"); });
    EXPECT_NE(good_log.find("userauth"), std::string::npos) << good_log;
}

TEST_F(SshBed, HostListedOnlyWithAnotherKeyIsNotTakenOver)
{
    // The only line for this host:port carries another key; the client must refuse with the same
    // mismatch error rather than add or replace a line.
    testing::write_text_file(known_hosts(), fmt::format("[{}]:{} {}\n", host(), port(), foreign_host_key));
    auto session = connect_by_key();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), fmt::format("호스트 키가 known_hosts에 기록된 키와 다릅니다 ({}:{})", host(), port()));
}

TEST_F(SshBed, KnownHostsThatCannotBeWrittenFailsTheConnection)
{
    // known_hosts is made a directory, so reading it fails; the error carries the host, the port,
    // the path and the OS error text.
    std::filesystem::create_directories(known_hosts());
    auto session = connect_by_key();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(),
        fmt::format("known_hosts 파일을 읽거나 기록할 수 없습니다 ({}:{}): {}: Is a directory (os error 21)", host(), port(),
            known_hosts().string()));
}

TEST_F(SshBed, PasswordAuthentication)
{
    const std::string password = testing::bed_var("KV_SSH_PASSWORD");
    auto good = connect_ssh(password_settings(password));
    ASSERT_TRUE(good) << good.error();

    // Both a wrong password and no password at all must fail with the same prefix. The wrong
    // password begins with the real one, so searching for the real password also rules out the
    // wrong one appearing in the message.
    const std::string wrong_password = password + "-wrong";
    for (const std::optional<std::string>& attempt : {std::optional<std::string>(wrong_password), std::optional<std::string>()}) {
        auto bad = connect_ssh(password_settings(attempt));
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().starts_with("비밀번호 인증 실패: [Session(-18)] ")) << bad.error();
        EXPECT_EQ(bad.error().find(password), std::string::npos);
    }
}

TEST_F(SshBed, MethodOtherThanExactlyPasswordMeansKeyAuthentication)
{
    std::filesystem::create_directories(home() / ".ssh");
    // The bed key is put where the client looks by default, and a wrong password is set, so a
    // success can only come from the key.
    std::filesystem::copy_file(testing::bed_var("KV_SSH_KEY"), home() / ".ssh" / "id_ed25519");
    records::SshRuntime settings = password_settings("certainly wrong");
    // This differs from "password" only in case, which is enough to choose key authentication.
    settings.auth_method = "Password";
    auto session = connect_ssh(settings);
    EXPECT_TRUE(session) << session.error();
}

TEST_F(SshBed, DefaultKeyPrefersEd25519OverRsa)
{
    const auto ssh = home() / ".ssh";
    std::filesystem::create_directories(ssh);
    // The file name decides, not the key type: the bed's ed25519 key stored as id_rsa.
    std::filesystem::copy_file(testing::bed_var("KV_SSH_KEY"), ssh / "id_rsa");

    // Only id_rsa: it is used.
    auto rsa = connect_ssh(key_settings(std::nullopt));
    ASSERT_TRUE(rsa) << rsa.error();

    // An id_ed25519 that the server does not accept wins over the working id_rsa.
    testing::write_text_file(ssh / "id_ed25519", testing::read_text_file(testing::bed_var("KV_SSH_KEY")).replace(40, 4, "AAAA"));
    // The id_ed25519 written above is the bed key's text with four characters at offset 40
    // overwritten, so the server does not accept it. The connection fails, which shows the working
    // id_rsa is not tried after it, and the error names the id_ed25519 path.
    auto ed25519 = connect_ssh(key_settings(std::nullopt));
    ASSERT_FALSE(ed25519);
    EXPECT_TRUE(ed25519.error().starts_with(fmt::format("키 인증 실패 ({}): [Session(", (ssh / "id_ed25519").string())))
        << ed25519.error();

    // With the real key in id_ed25519, the default choice succeeds again.
    std::filesystem::copy_file(testing::bed_var("KV_SSH_KEY"), ssh / "id_ed25519",
        std::filesystem::copy_options::overwrite_existing);
    auto good = connect_ssh(key_settings(std::nullopt));
    EXPECT_TRUE(good) << good.error();
}

TEST_F(SshBed, KeyAuthenticationFailuresNameTheKeyFile)
{
    // A key path that does not exist fails key authentication, and the message begins by naming
    // that path.
    const std::string missing = (home() / "no such key").string();
    auto session = connect_ssh(key_settings(missing));
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().starts_with(fmt::format("키 인증 실패 ({}): [Session(-16)] ", missing))) << session.error();

    // No key at all: the id_rsa path is tried.
    auto fallback = connect_ssh(key_settings(std::nullopt));
    ASSERT_FALSE(fallback);
    EXPECT_TRUE(fallback.error().starts_with(fmt::format("키 인증 실패 ({}): ", (home() / ".ssh" / "id_rsa").string())))
        << fallback.error();
}

TEST_F(SshBed, NulInUserNameOrPasswordIsAnInvalidArgument)
{
    records::SshRuntime user = key_settings(testing::bed_var("KV_SSH_KEY"));
    // A trailing NUL in the user name must make the connection fail with that code rather than log
    // in under the part before the NUL.
    user.username.push_back('\0');
    auto by_key = connect_ssh(user);
    ASSERT_FALSE(by_key);
    EXPECT_TRUE(by_key.error().starts_with(fmt::format("키 인증 실패 ({}): [Session(-34)] ", testing::bed_var("KV_SSH_KEY"))))
        << by_key.error();

    // The length 9 keeps the NUL inside the password; built from the literal alone, the string
    // would stop at "pass".
    auto by_password = connect_ssh(password_settings(std::string("pass\0word", 9)));
    ASSERT_FALSE(by_password);
    EXPECT_TRUE(by_password.error().starts_with("비밀번호 인증 실패: [Session(-34)] ")) << by_password.error();
}

// Adds a key-authenticated session made in SetUp, helpers that run commands on it, and a remote
// scratch directory, created on demand, that TearDown deletes.
class SshCommandBed : public SshBed {
protected:
    void SetUp() override
    {
        SshBed::SetUp();
        // If the base SetUp skipped or failed, no connection is attempted and session_ stays
        // empty.
        if (IsSkipped() || HasFatalFailure())
            return;
        auto connected = connect_by_key();
        ASSERT_TRUE(connected) << connected.error();
        session_.emplace(std::move(*connected));
    }

    RemoteOutput run(std::string_view command)
    {
        // A failed command is recorded as a test failure, but an empty RemoteOutput is still
        // returned so the test can go on and report its own mismatches.
        auto output = exec_remote(*session_, command);
        EXPECT_TRUE(output) << output.error();
        return output ? *output : RemoteOutput{};
    }

    // A directory of its own on the server for the test, removed afterwards.
    std::string remote_directory()
    {
        // Created with mktemp -d on the first call and cached; trimming drops the newline mktemp
        // prints. Tests that never ask for it create nothing on the server.
        if (remote_directory_.empty())
            remote_directory_ = base::trim(run("mktemp -d").stdout_text);
        return remote_directory_;
    }

    void TearDown() override
    {
        // Removed only when both a session and a directory exist; the command's result is ignored.
        if (session_ && !remote_directory_.empty())
            (void)exec_remote(*session_, "rm -rf " + shell_quote(remote_directory_));
    }

    std::optional<SshSession> session_;
    std::string remote_directory_;
};

TEST_F(SshCommandBed, CollectsBothStreamsAndTheExitCode)
{
    // The command writes to both streams and exits with 3; the non-ASCII text on standard error
    // must come back unchanged.
    const RemoteOutput output = run("printf 'out\\n'; printf '에러' >&2; exit 3");
    EXPECT_EQ(output.stdout_text, "out\n");
    EXPECT_EQ(output.stderr_text, "에러");
    EXPECT_EQ(output.exit_code, 3);

    // Commands run one after another on the same session.
    EXPECT_EQ(run("true").exit_code, 0);
}

TEST_F(SshCommandBed, RefusedChannelsAndRequestsCarryTheLibraryError)
{
    // The server allows a limited number of channels per connection; hold them all.
    std::vector<SshChannel> held;
    // Opens channels until the server refuses one. The cap of 64 only ends the loop; ASSERT_LT
    // then requires that a refusal came first, so every channel slot is taken when exec_remote is
    // tried.
    for (int i = 0; i < 64; ++i) {
        auto channel = open_session_channel(*session_);
        if (!channel)
            break;
        held.push_back(std::move(*channel));
    }
    ASSERT_LT(held.size(), 64u);
    auto refused = exec_remote(*session_, "true");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("채널 생성 실패: [Session(")) << refused.error();

    // A channel accepts one exec; a second exec on the same channel is refused, and its error
    // carries the library's own text.
    ASSERT_TRUE(channel_exec(held.front(), "true"));
    auto again = channel_exec(held.front(), "true");
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("[Session(")) << again.error();
    // Releasing the held channels frees their slots, so a fresh command runs again on the same
    // session.
    held.clear();
    EXPECT_EQ(run("echo ok").stdout_text, "ok\n");
}

TEST_F(SshCommandBed, CommandKilledBySignalGivesMinusOneAndTheNote)
{
    // The remote shell kills itself, so there is no exit status: -1 stands for that, and a blank
    // line and the signal note are appended after what the command had already written to standard
    // error.
    const RemoteOutput output = run("echo before >&2; kill -KILL $$");
    EXPECT_EQ(output.exit_code, -1);
    EXPECT_EQ(output.stderr_text, "before\n\n(killed by SIGKILL)");
}

TEST_F(SshCommandBed, InvalidUtf8EmptiesOnlyThatStream)
{
    // \377 is never valid UTF-8, so all of standard output becomes empty; standard error, which is
    // valid, and the exit code arrive unchanged.
    const RemoteOutput output = run("printf 'a\\377b'; printf ok >&2; exit 4");
    EXPECT_EQ(output.stdout_text, "");
    EXPECT_EQ(output.stderr_text, "ok");
    EXPECT_EQ(output.exit_code, 4);

    // printf escapes of the bytes the command writes, and whether they are kept.
    const struct {
        std::string_view escaped;
        std::string_view kept;
    } cases[] = {
        {"\\360\\237\\230\\200 \\352\\260\\200", "\U0001F600 \uAC00"},
        {"\\300\\200", ""},           // overlong NUL
        {"\\355\\240\\200", ""},      // surrogate
        {"x\\342\\202", ""},          // cut short
        {"\\364\\220\\200\\200", ""}, // beyond U+10FFFF
    };
    // Only the first case, made of valid sequences, is kept as its characters; every other case
    // empties standard error completely.
    for (const auto& c : cases)
        EXPECT_EQ(run(fmt::format("printf '{}' >&2", c.escaped)).stderr_text, c.kept) << c.escaped;
}

TEST_F(SshCommandBed, LargeOutputArrivesWhole)
{
    // 3,000,000 x's on standard output and 100,000 y's on standard error must arrive complete,
    // with no byte lost or moved to the other stream.
    const RemoteOutput output = run("head -c 3000000 /dev/zero | tr '\\0' x; head -c 100000 /dev/zero | tr '\\0' y >&2");
    EXPECT_EQ(output.stdout_text, std::string(3000000, 'x'));
    EXPECT_EQ(output.stderr_text, std::string(100000, 'y'));

    // Standard error is read second: much of it while standard output is still open must not
    // stall the command.
    const RemoteOutput stderr_first = run("head -c 5000000 /dev/zero | tr '\\0' y >&2; echo out");
    EXPECT_EQ(stderr_first.stdout_text, "out\n");
    EXPECT_EQ(stderr_first.stderr_text.size(), 5000000u);
}

TEST_F(SshCommandBed, QuotedValuesReachTheRemoteShellAsOneUnchangedWord)
{
    // Values with quotes, spaces, expansions, globs, option-like text, shell operators, newlines
    // and Hangul: each must reach printf as exactly one unchanged argument.
    const std::string_view values[] = {
        "plain",
        "",
        "it's",
        "'",
        "a b  c",
        "$HOME $(id) `id` ${PATH}",
        "back\\slash\\",
        "line one\nline two\n",
        "\"double\" 'single'",
        "*",
        "-n",
        "; rm -rf /tmp/x &&",
        "한글 값",
    };
    for (std::string_view value : values) {
        // The format comes first, so "-n" is an argument and not an option. Unquoted, "*" would
        // expand to file names and "; rm -rf /tmp/x &&" would run as commands; matching "[value]"
        // with exit code 0 rules both out.
        const RemoteOutput output = run("printf '[%s]' " + shell_quote(value));
        EXPECT_EQ(output.stdout_text, fmt::format("[{}]", value)) << value;
        EXPECT_EQ(output.exit_code, 0) << value;
    }
}

// Hashes a local file with the sha256sum program and returns the 64 hex characters of the digest,
// or an empty string if the program cannot start or prints fewer than 64 characters. The buffer is
// one larger than the digest and zeroed, so it always ends in a terminator.
std::string local_sha256(const std::filesystem::path& path)
{
    std::string command = "sha256sum " + shell_quote(path.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    char digest[65] = {};
    if (pipe == nullptr || std::fread(digest, 1, 64, pipe) != 64)
        digest[0] = '\0';
    if (pipe != nullptr)
        ::pclose(pipe);
    return digest;
}

TEST_F(SshCommandBed, ScpUploadsEmptyAndLargeFilesByteForByte)
{
    // A fixed seed gives the same 5 MiB + 3 = 5,242,883 random bytes on every run; the empty file
    // covers the other extreme.
    std::mt19937 random(7);
    std::string large(5 * 1024 * 1024 + 3, '\0');
    for (char& byte : large)
        byte = static_cast<char>(random());
    const struct {
        std::string name;
        std::string content;
    } files[] = {{"empty", ""}, {"large.bin", large}};
    for (const auto& file : files) {
        const auto local = home() / file.name;
        testing::write_text_file(local, file.content);
        const std::string remote = remote_directory() + "/" + file.name;
        auto uploaded = scp_upload(*session_, local, remote, 0644);
        ASSERT_TRUE(uploaded) << uploaded.error();
        // stat prints the size in bytes, the mode in octal and the modification time in seconds
        // since the epoch, and they are parsed in that order.
        const RemoteOutput stat = run("stat -c '%s %a %Y' " + shell_quote(remote));
        std::istringstream fields(stat.stdout_text);
        std::uintmax_t size = 0;
        std::string mode;
        long long modified = 0;
        fields >> size >> mode >> modified;
        EXPECT_EQ(size, file.content.size()) << file.name;
        EXPECT_EQ(mode, "644") << file.name;
        // No time record: the server stamps the file with its own clock.
        EXPECT_GT(modified, 1'600'000'000) << file.name;
        // sha256sum's output starts with the 64-character digest, so the first 64 characters on
        // both sides are compared.
        EXPECT_EQ(run("sha256sum " + shell_quote(remote)).stdout_text.substr(0, 64), local_sha256(local)) << file.name;
    }
}

TEST_F(SshCommandBed, ScpUploadTakesTheModeAndReportsItsFailures)
{
    const auto local = home() / ".env";
    testing::write_text_file(local, "SECRET=1\n");
    const std::string remote = remote_directory() + "/.env";
    // The mode given to scp_upload, 0600, must become the file's permissions, which stat prints in
    // octal as "600".
    ASSERT_TRUE(scp_upload(*session_, local, remote, 0600));
    EXPECT_EQ(run("stat -c %a " + shell_quote(remote)).stdout_text, "600\n");

    // A missing local file fails before anything is sent, and the message carries the OS error
    // text.
    auto missing_local = scp_upload(*session_, home() / "absent", remote, 0644);
    ASSERT_FALSE(missing_local);
    EXPECT_EQ(missing_local.error(), "로컬 파일 읽기 실패: No such file or directory (os error 2)");

    // An upload into a directory that does not exist is refused when the transfer starts, and the
    // message names the remote path.
    const std::string unreachable = remote_directory() + "/no/such/dir/file";
    auto refused = scp_upload(*session_, local, unreachable, 0644);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(fmt::format("SCP 전송 시작 실패 ({}): [Session(", unreachable))) << refused.error();

    // A NUL would cut a path short, so that another file is read or written: refused instead.
    const std::string cut_local = local.string() + std::string("\0.other", 7);
    auto nul_local = scp_upload(*session_, cut_local, remote + ".copy", 0644);
    ASSERT_FALSE(nul_local);
    EXPECT_EQ(nul_local.error(), "로컬 파일 읽기 실패: file name contained an unexpected NUL byte");
    const std::string cut_remote = remote + std::string("\0.other", 7);
    auto nul_remote = scp_upload(*session_, local, cut_remote, 0644);
    ASSERT_FALSE(nul_remote);
    EXPECT_EQ(nul_remote.error(), fmt::format("SCP 전송 시작 실패 ({}): [Session(-34)] provided data contained a nul byte and could not be used as a string", cut_remote));
    // Only .env is in the directory: neither NUL case created a file, under the cut-short name or
    // otherwise.
    EXPECT_EQ(run("ls -A " + shell_quote(remote_directory())).stdout_text, ".env\n");

    // The session stays usable for the next command.
    EXPECT_EQ(run("echo still").stdout_text, "still\n");
}

// The server's scp reads a path that starts with "-" as its options and ends without taking
// the file; the refusal and scp's own words come back instead of a success.
TEST_F(SshCommandBed, ScpUploadThatTheServerRefusesFailsWithItsText)
{
    const auto local = home() / "docker-compose.yml";
    testing::write_text_file(local, "services: {}\n");
    // Both remote paths start with a dash; each upload must fail, and scp's usage text must appear
    // in the error.
    for (const std::string remote : {"-/docker-compose.yml", "--help/docker-compose.yml"}) {
        auto refused = scp_upload(*session_, local, remote, 0644);
        ASSERT_FALSE(refused) << remote;
        EXPECT_TRUE(refused.error().starts_with("SCP 쓰기 실패: ")) << refused.error();
        EXPECT_NE(refused.error().find("usage: scp"), std::string::npos) << refused.error();
    }
    EXPECT_EQ(run("echo still").stdout_text, "still\n");
}

// A login shell whose start files print text puts it before scp's first byte; the upload says
// so and shows the text, not only that the answer was invalid.
TEST_F(SshCommandBed, ScpUploadBehindTextTheLoginShellPrintedNamesTheText)
{
    const auto local = home() / ".env";
    testing::write_text_file(local, "SECRET=1\n");
    const std::string remote = remote_directory() + "/.env";
    {
        // For the length of this block, a scp in the bed's fake bin directory prints two lines and
        // then execs /usr/bin/scp with the same arguments.
        testing::FakeCommand noisy_scp(testing::bed_var("KV_SSH_FAKE_BIN"), "scp",
            "#!/bin/sh\nprintf 'Welcome to the build server!\\nLast login: today\\n'\nexec /usr/bin/scp \"$@\"\n");
        auto refused = scp_upload(*session_, local, remote, 0600);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
            fmt::format("SCP 전송 시작 실패 ({}): 서버의 로그인 셸이 SCP 응답 앞에 텍스트를 출력했습니다: "
                        "\"Welcome to the build server!\\nLast login: today\\n\" — 셸 시작 파일(.bashrc 등)이 "
                        "명령 실행 세션에서는 아무것도 출력하지 않게 해 주세요",
                remote));
        // Nothing reached the remote directory, because the upload stopped at the unexpected text.
        EXPECT_EQ(run("ls -A " + shell_quote(remote_directory())).stdout_text, "");
    }
    // After the block, the same upload succeeds, so the failure came only from the printed text.
    EXPECT_TRUE(scp_upload(*session_, local, remote, 0600));
}

TEST_F(SshCommandBed, ChannelStreamsInputIntoARunningCommand)
{
    auto channel = open_session_channel(*session_);
    ASSERT_TRUE(channel) << channel.error();
    // wc -c counts its input: 64 chunks of 65,536 bytes, 4,194,304 bytes in all, must be counted
    // whole.
    ASSERT_TRUE(channel_exec(*channel, "wc -c"));
    const std::string chunk(65536, 'z');
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE(channel_write_all(*channel, chunk));
    // EOF ends wc's input; without it wc would keep waiting and collect_output would get no count.
    ASSERT_TRUE(channel_send_eof(*channel));
    const RemoteOutput output = collect_output(*channel);
    EXPECT_EQ(base::trim(output.stdout_text), std::to_string(64 * 65536));
    EXPECT_EQ(output.exit_code, 0);
}

// A command that ends while input is still being written (docker load giving up): the
// write fails without waiting for the time-out, the end is visible on the channel although
// the command's last words are still unread, and they are collected with its exit code.
TEST_F(SshCommandBed, WriteIntoACommandThatEndedFailsAtOnceAndItsEndIsVisible)
{
    auto channel = open_session_channel(*session_);
    ASSERT_TRUE(channel) << channel.error();
    // The command reads only 1000 bytes and then exits with 5 after a last line on standard error,
    // so the writes below soon have no reader.
    ASSERT_TRUE(channel_exec(*channel, "head -c 1000 >/dev/null; echo 'load failed' >&2; exit 5"));
    // With a 30-second timeout, a write that waited it out would break the ten-second check below.
    session_set_timeout(*session_, 30000);
    const auto start = std::chrono::steady_clock::now();
    const std::string chunk(65536, 'z');
    std::expected<void, ChannelWriteError> written;
    // Up to 1024 chunks, 64 MiB, are written, stopping at the first failed write.
    for (int i = 0; i < 1024 && written; ++i)
        written = channel_write_all(*channel, chunk);
    // The timeout is set back to 0 before the output is collected.
    session_set_timeout(*session_, 0);
    ASSERT_FALSE(written);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // The channel must already report EOF although the stderr line and the exit status are still
    // unread, and collect_output then returns both.
    EXPECT_TRUE(channel_at_eof(*channel)) << written.error().message;
    const RemoteOutput output = collect_output(*channel);
    EXPECT_EQ(output.exit_code, 5);
    EXPECT_EQ(output.stderr_text, "load failed\n");
}

TEST_F(SshCommandBed, StalledWriteEndsWithTheTimeoutKind)
{
    auto channel = open_session_channel(*session_);
    ASSERT_TRUE(channel) << channel.error();
    // sleep never reads its input, so once the channel's window fills, a write can make no
    // progress until the 300 ms timeout ends it.
    ASSERT_TRUE(channel_exec(*channel, "sleep 30"));
    session_set_timeout(*session_, 300);
    const std::string chunk(65536, 'z');
    std::expected<void, ChannelWriteError> written;
    for (int i = 0; i < 1024 && written; ++i)
        written = channel_write_all(*channel, chunk);
    ASSERT_FALSE(written);
    // The error is classified as TimedOut and still carries a message text.
    EXPECT_EQ(written.error().kind, ChannelErrorKind::TimedOut) << written.error().message;
    EXPECT_FALSE(written.error().message.empty());
}

TEST_F(SshCommandBed, ReleasingAChannelWhoseCommandStillRunsDoesNotHang)
{
    // The channel is dropped while sleep 60 runs and the session is then released; together these
    // must take at most 20 seconds, far below the command's 60.
    const auto start = std::chrono::steady_clock::now();
    {
        auto channel = open_session_channel(*session_);
        ASSERT_TRUE(channel) << channel.error();
        ASSERT_TRUE(channel_exec(*channel, "sleep 60"));
    }
    session_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}
}
