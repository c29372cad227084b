/*
 * Runs the headless runner as a separate process through testing::invoke and checks its
 * command-line contract and the record commands end to end. A run prints one JSON line to stdout,
 * {"ok":value} with exit 0 or {"err":message} with exit 1, and writes events to stderr as JSON
 * lines. ok and err unwrap these, and saved_id reads the id that a save returns. The tests cover
 * usage errors, normalisation and validation of records, damaged files, settings export and
 * import, cancelling a deploy with SIGUSR1, and saves that run concurrently or are killed.
 */
#include <csignal>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <sys/wait.h>

#include "base/file.h"
#include "json/fields.h"
#include "records/types.h"
#include "support/fake_program.h"
#include "support/invocation.h"
#include "support/temporary_home.h"

namespace kv::commands {
namespace {

namespace fs = std::filesystem;

class Invoke : public testing::TempHome {
protected:
    testing::Invocation run(std::string command, std::string args = "{}")
    {
        return testing::invoke(home_, {std::move(command), std::move(args)});
    }
    // The result of a call that must resolve.
    std::string ok(std::string command, std::string args = "{}")
    {
        auto result = run(command, args);
        EXPECT_EQ(result.exit_status, 0) << command << " " << args << ": " << result.out;
        // Output of any other shape is returned in angle brackets, so it shows up in the assertion
        // that compares it.
        if (!result.out.starts_with("{\"ok\":") || !result.out.ends_with("}\n"))
            return "<" + result.out + ">";
        // Strips the six characters of {"ok": and the trailing }\n; for {"ok":[]}\n, a length of
        // 10, this takes two characters from offset 6 and gives [].
        return result.out.substr(6, result.out.size() - 8);
    }
    // The message of a call that must be rejected.
    std::string err(std::string command, std::string args = "{}")
    {
        auto result = run(command, args);
        EXPECT_EQ(result.exit_status, 1) << command << " " << args << ": " << result.out;
        auto line = json::parse_value(result.out);
        if (!line || !line->find("err"))
            return "<" + result.out + ">";
        return line->find("err")->text;
    }
    std::string saved_id(std::string command, std::string args)
    {
        // A save answers with the id as a JSON string; anything else yields a marker that cannot
        // match a real id.
        return json::read_text<std::string>(ok(std::move(command), std::move(args))).value_or("<not an id>");
    }
};

const std::string server_args = R"({"server":{"name":"n","sshConfig":{"host":"h","username":"u"}}})";

TEST_F(Invoke, UsageAndOutputContract)
{
    // Exit status 2 marks usage errors: no command, an extra argument, or args that are not valid
    // JSON.
    EXPECT_EQ(testing::invoke(home_, {}).exit_status, 2);
    EXPECT_EQ(testing::invoke(home_, {"servers_list", "{", "extra"}).exit_status, 2);
    EXPECT_EQ(testing::invoke(home_, {"servers_list", "{"}).exit_status, 2);
    // When args are omitted, the command runs as if given an empty object.
    auto listed = testing::invoke(home_, {"servers_list"});
    EXPECT_EQ(listed.out, "{\"ok\":[]}\n");
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.exit_status, 0);
    auto unknown = run("Servers_list");
    EXPECT_EQ(unknown.out, "{\"err\":\"Command Servers_list not found\"}\n");
    EXPECT_EQ(unknown.exit_status, 1);
}

TEST_F(Invoke, ServerSaveNormalisesPortAndHostButKeepsTheName)
{
    // The expected load shows the name kept with its spaces, host and username trimmed, port 0
    // turned into 22, authMethod defaulted to key, the password dropped, and the empty id replaced
    // by a generated server- id.
    std::string id = saved_id("server_save",
        R"({"server":{"id":"","name":"  web  ","sshConfig":{"host":"  h.example  ","username":" me ","port":0,"password":"pw"}}})");
    EXPECT_TRUE(id.starts_with("server-")) << id;
    EXPECT_EQ(ok("server_load", R"({"id":")" + id + R"("})"),
        R"({"id":")" + id + R"(","name":"  web  ","sshConfig":{"host":"h.example","username":"me","port":22,"authMethod":"key"}})");
    EXPECT_EQ(read_data_file("servers.json").find("password"), std::string::npos);
    EXPECT_EQ(ok("servers_list"), R"([{"id":")" + id + R"(","name":"  web  ","host":"h.example","username":"me"}])");
    EXPECT_EQ(err("server_load"), "invalid args `id` for command `server_load`: command server_load missing required key id");
}

TEST_F(Invoke, SaveReplacesByTrimmedIdAndAppendsOtherwise)
{
    std::string first = saved_id("server_save", server_args);
    // The id is sent with spaces around it. The save matches the record after trimming and keeps
    // the id as sent, so a load by the bare id then finds nothing.
    std::string spaced = R"({"server":{"id":"  )" + first + R"( ","name":"renamed","sshConfig":{"host":"h","username":"u","port":2222}}})";
    EXPECT_EQ(saved_id("server_save", spaced), first);
    auto servers = json::read_text<std::vector<records::ServerConfig>>(read_data_file("servers.json")).value();
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].id, "  " + first + " ");
    EXPECT_EQ(servers[0].ssh_config.port, 2222);
    EXPECT_EQ(ok("server_load", R"({"id":")" + first + R"("})"), "null");

    // An id that matches no record is not kept: the record is appended under a freshly generated
    // id.
    std::string unmatched = saved_id("server_save", R"({"server":{"id":"zzz","name":"n","sshConfig":{"host":"h","username":"u"}}})");
    EXPECT_NE(unmatched, "zzz");
    EXPECT_EQ(read_data_file("servers.json").find("zzz"), std::string::npos);
    EXPECT_EQ(json::read_text<std::vector<records::ServerConfig>>(read_data_file("servers.json"))->size(), 2u);
}

TEST_F(Invoke, SharedIdsLoadFirstReplaceFirstDeleteAll)
{
    // Two records share the id c. Load returns the first, save replaces only the first in place,
    // and delete removes every match. Load and delete compare ids exactly, so " c" and "c " match
    // nothing. A missing name lists as an empty string.
    write_data_file("compose-profiles.json",
        R"([{"id":"c","name":"one","composePath":"a"},{"id":"x","composePath":"x"},{"id":"c","name":"two","composePath":"b"}])");
    EXPECT_EQ(ok("compose_load", R"({"id":"c"})"), R"({"id":"c","name":"one","composePath":"a"})");
    EXPECT_EQ(ok("compose_load", R"({"id":" c"})"), "null");
    EXPECT_EQ(saved_id("compose_save", R"({"profile":{"id":"c","name":"new","composePath":"n"}})"), "c");
    EXPECT_EQ(ok("compose_list"),
        R"([{"id":"c","name":"new","composePath":"n"},{"id":"x","name":"","composePath":"x"},{"id":"c","name":"two","composePath":"b"}])");
    EXPECT_EQ(ok("compose_delete", R"({"id":"c "})"), "null");
    EXPECT_EQ(json::read_text<std::vector<records::ComposeProfile>>(read_data_file("compose-profiles.json"))->size(), 3u);
    EXPECT_EQ(ok("compose_delete", R"({"id":"c"})"), "null");
    EXPECT_EQ(ok("compose_list"), R"([{"id":"x","name":"","composePath":"x"}])");
}

TEST_F(Invoke, DeleteAlwaysRewritesTheFile)
{
    // Deleting from an absent file still writes an empty array.
    EXPECT_EQ(ok("deployment_delete", R"({"id":"none"})"), "null");
    EXPECT_EQ(read_data_file("deployments.json"), "[]");
    write_data_file("servers.json", R"([{"id":"s","sshConfig":{},"unknown":true}])");
    EXPECT_EQ(ok("server_delete", R"({"id":"other"})"), "null");
    // Even with no match, the file is rewritten in pretty form, with the unknown field dropped and
    // the missing ones filled with defaults.
    EXPECT_EQ(read_data_file("servers.json"), json::write_pretty(std::vector<records::ServerConfig>{{"s", "", {}}}));
}

TEST_F(Invoke, ValidationMessagesInTheirOrderAndNothingTouched)
{
    struct Case {
        std::string command;
        std::string args;
        std::string message;
    };
    // Each expected message is the first check that fails. Servers check host and username before
    // the name, and compose checks the path before the name. Deployments check the name, then the
    // compose profile, the server and the remote path. The ideographic space, a tab and a newline
    // count as blank.
    const Case cases[] = {
        {"server_save", R"({"server":{"name":" ","sshConfig":{"host":" ","username":"u"}}})", "host와 username은 필수입니다."},
        {"server_save", R"({"server":{"name":"n","sshConfig":{}}})", "host와 username은 필수입니다."},
        {"server_save", R"({"server":{"name":"\u3000","sshConfig":{"host":"h","username":"u"}}})", "서버 이름은 필수입니다."},
        {"compose_save", R"({"profile":{"name":"","composePath":" \n"}})", "compose 파일 경로는 필수입니다."},
        {"compose_save", R"({"profile":{"name":"\t","composePath":"c.yml"}})", "compose 이름은 필수입니다."},
        {"deployment_save", R"({"dep":{}})", "deployment 이름은 필수입니다."},
        {"deployment_save", R"({"dep":{"name":" ","remotePath":" "}})", "deployment 이름은 필수입니다."},
        {"deployment_save", R"({"dep":{"name":"d","serverConfigId":"s","remotePath":"/r"}})", "compose 프로필을 선택하세요."},
        {"deployment_save", R"({"dep":{"name":"d","composeProfileId":"c","remotePath":"/r"}})", "서버 설정을 선택하세요."},
        {"deployment_save", R"({"dep":{"name":"d","composeProfileId":"c","serverConfigId":"s","remotePath":" "}})", "원격 경로는 필수입니다."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err(c.command, c.args), c.message) << c.args;
    // Rejected saves create nothing, not even the data directory.
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(Invoke, DeploymentAndComposeNormalisation)
{
    // The save trims the name, both ids and the remote path, and does not check that the server
    // exists. Build args with blank keys are dropped, while their values are kept untouched. Only
    // secrets with a non-blank id and a non-blank src or env survive, trimmed. A blank platform is
    // dropped.
    std::string id = saved_id("deployment_save",
        R"({"dep":{"name":" app ","composeProfileId":" c ","serverConfigId":"no-such-server","remotePath":" /srv/app ",)"
        R"("buildOptions":{"buildArgs":[{"key":" ","value":"x"},{"key":" K ","value":" v "}],)"
        R"("buildSecrets":[{"id":"a"},{"id":" ","src":"s"},{"id":" tok ","src":"  ","env":" TOKEN "}],"platform":" "}}})");
    EXPECT_EQ(ok("deployment_load", R"({"id":")" + id + R"("})"),
        R"({"id":")" + id + R"(","name":"app","composeProfileId":"c","serverConfigId":"no-such-server","remotePath":"/srv/app",)"
                            R"("buildOptions":{"buildArgs":[{"key":"K","value":" v "}],"buildSecrets":[{"id":"tok","env":"TOKEN"}]}})");

    std::string bare = saved_id("deployment_save",
        R"({"dep":{"name":"b","composeProfileId":"c","serverConfigId":"s","remotePath":"/r",)"
        R"("buildOptions":{"buildArgs":[{"key":""}],"buildSecrets":[{"id":"x","src":" "}],"platform":"  "}}})");
    // When every build option is dropped, buildOptions disappears entirely.
    EXPECT_EQ(ok("deployment_load", R"({"id":")" + bare + R"("})").find("buildOptions"), std::string::npos);

    // A compose profile keeps its name as given, has its path trimmed, and loses a blank env file
    // path.
    std::string profile = saved_id("compose_save", R"({"profile":{"name":" p ","composePath":" /c.yml ","envFilePath":"   "}})");
    EXPECT_EQ(ok("compose_load", R"({"id":")" + profile + R"("})"),
        R"({"id":")" + profile + R"(","name":" p ","composePath":"/c.yml"})");
}

TEST_F(Invoke, PrefsAreReplacedWhole)
{
    // With no prefs file, the answer is an empty object.
    EXPECT_EQ(ok("prefs_get"), "{}");
    EXPECT_EQ(ok("prefs_set", R"({"prefs":{"lastServerId":" s ","lastComposeId":"c"}})"), "null");
    EXPECT_EQ(ok("prefs_get"), R"({"lastServerId":" s ","lastComposeId":"c"})");
    // Setting replaces the whole object, so an empty one clears both ids, and the file then holds
    // {}.
    EXPECT_EQ(ok("prefs_set", R"({"prefs":{}})"), "null");
    EXPECT_EQ(ok("prefs_get"), "{}");
    EXPECT_EQ(read_data_file("prefs.json"), "{}");
}

TEST_F(Invoke, ADamagedFileRejectsEveryCommandOfItsKindAndStaysUntouched)
{
    // A file holding only a newline does not parse. Every servers command, and export too, fails
    // with the same message, the file is left as it was, and other kinds of record still work.
    write_data_file("servers.json", "\n");
    const std::string message = "servers.json 파싱 실패: EOF while parsing a value at line 2 column 0";
    EXPECT_EQ(err("servers_list"), message);
    EXPECT_EQ(err("server_load", R"({"id":"a"})"), message);
    EXPECT_EQ(err("server_save", server_args), message);
    EXPECT_EQ(err("server_delete", R"({"id":"a"})"), message);
    EXPECT_EQ(err("settings_export", R"({"path":")" + (home_ / "b.json").string() + R"("})"), message);
    EXPECT_EQ(read_data_file("servers.json"), "\n");
    EXPECT_EQ(ok("compose_list"), "[]");
}

TEST_F(Invoke, SettingsRoundTripAndVersionCheck)
{
    saved_id("server_save", server_args);
    std::string backup = (home_ / "backup.json").string();
    // Export followed by import restores servers.json byte for byte.
    EXPECT_EQ(ok("settings_export", R"({"path":")" + backup + R"("})"), "null");
    std::string servers = read_data_file("servers.json");
    EXPECT_EQ(ok("server_delete", R"({"id":")" + json::read_text<std::vector<records::ServerConfig>>(servers)->at(0).id + R"("})"), "null");
    EXPECT_EQ(ok("settings_import", R"({"path":")" + backup + R"("})"), "null");
    EXPECT_EQ(read_data_file("servers.json"), servers);
    // A backup with a different export version field is rejected.
    ASSERT_TRUE(base::write_whole_file(backup, R"({"kestravineExportVersion":2})", 0666));
    EXPECT_EQ(err("settings_import", R"({"path":")" + backup + R"("})"), "올바른 Kestravine 설정 파일이 아닙니다 (버전 불일치).");
}

TEST_F(Invoke, SigusrOneCancelsTheRunningDeployAndEventsAreJsonLines)
{
    // Puts a script first on the login path that appends its arguments to build-started and then
    // sleeps thirty seconds, so the deploy stalls at its build.
    fs::create_directories(home_ / "bin");
    fs::create_directories(home_ / "project");
    testing::put_first_on_login_path(home_, home_ / "bin");
    fs::path started = home_ / "build-started";
    testing::write_script(home_ / "bin" / "docker", "echo \"$*\" >> '" + started.string() + "'\nexec sleep 30\n");
    fs::path compose = home_ / "project" / "docker-compose.yml";
    ASSERT_TRUE(base::write_whole_file(compose, "services:\n  api:\n    build: .\n", 0644));
    std::string config = R"({"config":{"composePath":")" + compose.string()
        + R"(","remotePath":"/srv/app","selectedImages":[{"service":"api","image":"team/api:1","hasDockerfile":true}],)"
          R"("sshConfig":{"host":"127.0.0.1","port":1,"username":"deployer"}}})";
    auto begun = std::chrono::steady_clock::now();
    bool signalled = false;
    testing::InvokeSetup setup;
    setup.home = home_;
    // Called repeatedly while the runner is alive, it sends SIGUSR1 once: as soon as the build has
    // started, or after twenty seconds at the latest.
    setup.while_running = [&](pid_t runner, const std::string&) {
        if (!signalled && (fs::exists(started) || std::chrono::steady_clock::now() - begun > std::chrono::seconds(20))) {
            kill(runner, SIGUSR1);
            signalled = true;
        }
    };
    auto result = testing::invoke(setup, {"deploy", config});
    // Finishing well before the script's thirty-second sleep shows that the cancel stopped the
    // build.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(25));
    EXPECT_EQ(result.exit_status, 0);
    // A cancelled deploy still exits 0, carrying success false and the cancellation message.
    EXPECT_EQ(result.out, "{\"ok\":{\"success\":false,\"error\":\"배포가 취소되었습니다.\"}}\n");
    std::istringstream lines(result.err);
    std::string line;
    int events = 0;
    // Every stderr line must be a JSON object with exactly two members, event then payload.
    while (std::getline(lines, line)) {
        auto event = json::parse_value(line);
        ASSERT_TRUE(event) << line;
        ASSERT_EQ(event->members.size(), 2u) << line;
        EXPECT_EQ(event->members[0].first, "event");
        EXPECT_EQ(event->members[1].first, "payload");
        ++events;
    }
    EXPECT_GT(events, 0);
}

size_t temporary_files_in(const fs::path& dir)
{
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(dir, ignored))
        count += entry.path().extension() == ".tmp";
    return count;
}

TEST_F(Invoke, TwentyRunnersSavingAtOnceKeepEveryRecord)
{
    std::vector<std::thread> runners;
    std::vector<std::string> answers(20);
    for (size_t index = 0; index < answers.size(); ++index)
        runners.emplace_back([&, index] {
            // Twenty separate runner processes save at once. All twenty names surviving shows that
            // each read-modify-write of the file is serialised.
            answers[index] = testing::invoke(home_, {"server_save", R"({"server":{"name":"s)" + std::to_string(index) + R"(","sshConfig":{"host":"h","username":"u"}}})"}).out;
        });
    for (auto& runner : runners)
        runner.join();
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.starts_with("{\"ok\":\"server-")) << answer;
    auto stored = json::read_text<std::vector<records::ServerConfig>>(read_data_file("servers.json"));
    ASSERT_TRUE(stored) << stored.error();
    std::set<std::string> names;
    for (const auto& server : *stored)
        names.insert(server.name);
    EXPECT_EQ(names.size(), 20u);
}

TEST_F(Invoke, KillingASaveNeverLeavesAPartialFileNorLitterPastTheNextSave)
{
    // A thousand records make each write large enough for a kill to land partway through it.
    std::vector<records::ServerConfig> many(1000, records::ServerConfig{"id", "이름", {"host", "user", 22, "/k", "key"}});
    write_data_file("servers.json", json::write_pretty(many));
    size_t count = many.size();
    // A fixed seed repeats the same delays on every run.
    std::mt19937 random(7);
    int interrupted_writes = 0;
    for (int round = 0; round < 100; ++round) {
        size_t litter_before = temporary_files_in(data_dir());
        pid_t child = testing::start_invoke(home_, {"server_save", server_args});
        // Even rounds wait up to two seconds for this save's own temporary file to appear and then
        // kill it mid-write. Odd rounds kill after a random delay under 60 ms.
        if (round % 2 == 0) {
            // Once this save has cleared the leftovers, a temporary file is its own.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            while (temporary_files_in(data_dir()) <= litter_before && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        auto stored = json::read_text<std::vector<records::ServerConfig>>(read_data_file("servers.json"));
        ASSERT_TRUE(stored) << "round " << round << ": " << stored.error();
        // The file must always parse and hold either the old records or one more. count follows
        // the file, because a kill after the new content is in place keeps the new record.
        ASSERT_TRUE(stored->size() == count || stored->size() == count + 1) << stored->size();
        count = stored->size();
        interrupted_writes += temporary_files_in(data_dir()) > 0;
        // At most one leftover is allowed, so each save must remove older leftovers before it
        // writes its own.
        ASSERT_LE(temporary_files_in(data_dir()), 1u) << "round " << round << ": a save left older litter behind";
    }
    EXPECT_GT(interrupted_writes, 0) << "no kill landed while the new content was being written";
    // A save that completes leaves no temporary file at all.
    EXPECT_TRUE(ok("server_save", server_args).starts_with("\"server-"));
    EXPECT_EQ(temporary_files_in(data_dir()), 0u);
}

}
}
