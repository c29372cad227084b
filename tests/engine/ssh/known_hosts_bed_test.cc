// known_hosts lines that OpenSSH reads beyond plain names, against the bed's real server.
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "engine/ssh/connect.h"
#include "engine/ssh/shell_quote.h"
#include "support/bed.h"
#include "support/temporary_home.h"
#include "support/text_file.h"

namespace kv::engine {
namespace {

// A valid ed25519 public key that the bed's server does not have.
constexpr std::string_view foreign_key = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAICHn3TJWnhFFb2F5Hymvbt24R9PEiP5t7DGzB4YbeZg2";

// What expect() checks for after one connection; refused also requires the file unchanged and the
// key-mismatch error.
enum class Outcome {
    refused,
    // Accepted as listed: the file stays as it was.
    accepted,
    // Accepted on first use: the host's line is appended.
    recorded,
};

class KnownHostsBed : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Needs the bed's variables; the helpers below read most of them.
        KV_REQUIRE_BED("KV_SSH_HOST", "KV_SSH_PORT", "KV_SSH_USER", "KV_SSH_PASSWORD", "KV_SSH_KEY",
            "KV_SSH_HOST_KEY", "KV_SSH_LOG");
        // A fresh temporary home for each test, so the known_hosts path below starts in a new
        // directory.
        home_.emplace();
    }

    static std::string host() { return testing::bed_var("KV_SSH_HOST"); }
    static std::uint16_t port() { return static_cast<std::uint16_t>(std::stoi(testing::bed_var("KV_SSH_PORT"))); }
    // "[host]:port" with the host's last character replaced, a pattern that still names it.
    static std::string name_with_last(char replacement)
    {
        const std::string name = host();
        return fmt::format("[{}{}]:{}", name.substr(0, name.size() - 1), replacement, port());
    }
    static std::string name() { return fmt::format("[{}]:{}", host(), port()); }
    // The server's public key as a known_hosts line gives it: type and base64.
    static std::string server_key()
    {
        std::istringstream key(testing::read_text_file(testing::bed_var("KV_SSH_HOST_KEY")));
        std::string type, blob;
        // Takes only the first two words of the public key file, dropping any comment after the
        // blob, so it compares equal to the line expect() looks for after a first-use record.
        key >> type >> blob;
        return type + " " + blob;
    }
    std::filesystem::path known_hosts() const { return home_->path() / ".ssh" / "known_hosts"; }

    static records::SshRuntime password_settings()
    {
        records::SshRuntime settings;
        settings.host = host();
        settings.port = port();
        settings.username = testing::bed_var("KV_SSH_USER");
        settings.auth_method = "password";
        settings.password = testing::bed_var("KV_SSH_PASSWORD");
        return with_run_defaults(settings);
    }

    // Connects with a known_hosts of these lines and checks the answer and the file after it.
    void expect(std::string_view what, const std::string& lines, Outcome outcome)
    {
        SCOPED_TRACE(fmt::format("{}:\n{}", what, lines));
        // Each call overwrites the file, so no case carries lines over to the next.
        testing::write_text_file(known_hosts(), lines);
        auto session = connect_ssh(password_settings());
        if (outcome == Outcome::refused) {
            ASSERT_FALSE(session);
            EXPECT_EQ(session.error(), fmt::format("호스트 키가 known_hosts에 기록된 키와 다릅니다 ({}:{})", host(), port()));
            // A refusal must leave the file exactly as written.
            EXPECT_EQ(testing::read_text_file(known_hosts()), lines);
            return;
        }
        ASSERT_TRUE(session) << session.error();
        // On first use exactly one line, "[host]:port type blob", must follow the given lines; an
        // accepted listing adds nothing.
        const std::string appended = outcome == Outcome::recorded ? name() + " " + server_key() + "\n" : "";
        EXPECT_EQ(testing::read_text_file(known_hosts()), lines + appended);
    }

    std::optional<testing::TemporaryHome> home_;
};

TEST_F(KnownHostsBed, PatternsAndNegationsDecideAsOpenSsh)
{
    const std::string key = server_key();
    expect("star, another key", fmt::format("{} {}\n", name_with_last('*'), foreign_key), Outcome::refused);
    expect("star alone, another key", fmt::format("* {}\n", foreign_key), Outcome::refused);
    expect("question mark, the server's key", fmt::format("{} {}\n", name_with_last('?'), key), Outcome::accepted);
    expect("comma list, the server's key", fmt::format("other.example,{} {}\n", name(), key), Outcome::accepted);
    // Negating a host other than this one leaves the pattern matching, so the foreign key is a
    // mismatch.
    expect("negated other host, another key", fmt::format("!other.example,{} {}\n", name_with_last('*'), foreign_key),
        Outcome::refused);
    // Negating this exact name takes the line out of play, so the host counts as unknown and its
    // key is recorded; a cert-authority line likewise lists no host key.
    expect("negated host, another key", fmt::format("*,!{} {}\n", name(), foreign_key), Outcome::recorded);
    expect("certificate authority, another key", fmt::format("@cert-authority * {}\n", foreign_key),
        Outcome::recorded);
}

TEST_F(KnownHostsBed, RevokedKeyIsRefusedBeforeAnyAuthentication)
{
    const std::string key = server_key();
    expect("revoked alone", fmt::format("@revoked {} {}\n", name(), key), Outcome::refused);
    // A revocation outweighs a matching listed line; revoking a different key does not stop the
    // listed one from being accepted.
    expect("revoked beside the listed key", fmt::format("{} {}\n@revoked * {}\n", name(), key, key), Outcome::refused);
    expect("another key revoked", fmt::format("@revoked * {}\n{} {}\n", foreign_key, name(), key), Outcome::accepted);

    // The refusal comes before the password is offered.
    testing::write_text_file(known_hosts(), fmt::format("@revoked * {}\n", key));
    const std::filesystem::path log = testing::bed_var("KV_SSH_LOG");
    // Only log bytes written after this size are read, so earlier tests' lines don't count.
    const auto start = std::filesystem::file_size(log);
    ASSERT_FALSE(connect_ssh(password_settings()));
    std::string lines;
    // Polls every 50 ms, up to 100 times (5 s), until the server log shows "child log fd closed";
    // only then is the absence of "userauth" checked.
    for (int attempt = 0; attempt < 100 && lines.find("child log fd closed") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lines = testing::read_text_file(log).substr(start);
    }
    EXPECT_EQ(lines.find("userauth"), std::string::npos) << lines;
}

TEST_F(KnownHostsBed, NamesHashedByOpenSshStillMatch)
{
    testing::write_text_file(known_hosts(), fmt::format("{} {}\n", name(), server_key()));
    // ssh-keygen -H rewrites the file in place with hashed names; the path is shell-quoted and all
    // output discarded, so only the exit status shows failure.
    const std::string command = fmt::format("ssh-keygen -q -H -f {} >/dev/null 2>&1", shell_quote(known_hosts().string()));
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string hashed = testing::read_text_file(known_hosts());
    ASSERT_TRUE(hashed.starts_with("|1|")) << hashed;
    expect("hashed, the server's key", hashed, Outcome::accepted);
    // A revocation that names the key with a plain '*' still refuses a host listed only in hashed
    // form.
    expect("hashed and revoked", hashed + "@revoked * " + server_key() + "\n", Outcome::refused);
}

}
}
