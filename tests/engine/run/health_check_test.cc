/*
 * Tests the functions that turn docker compose and docker inspect output into a health verdict,
 * using literal inputs only. parse_ps_rows reads ps rows, and classify_row maps each row's state
 * and health to a condition. judge_rows combines the rows with the expected service list and
 * optional inspect exits into a verdict kind and message. parse_container_exits and
 * parse_restart_counts read name-and-value inspect lines. lacks_json_format spots a compose whose
 * ps has no --format option. services_to_run lists the services a compose YAML would start.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/run/health_check.h"
#include "engine/run/services_to_run.h"

namespace kv::engine {
namespace {

// Input is either one JSON array holding every row, or one JSON value per line, and each row may
// be an object or a positional array.
TEST(HealthRows, OneArrayOrOneObjectPerLine)
{
    // The second element is positional, in the order service, name, state, health, which is why
    // array[1].health reads "healthy".
    auto array = parse_ps_rows(R"j(
        [{"Service":"web","Name":"shop-web-1","State":"running","Health":"","Publishers":[]},
         ["api","shop-api-1","running","healthy"]]
    )j");
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0].service, "web");
    EXPECT_EQ(array[1].health, "healthy");

    // Only two of these eight lines are expected to survive: the CRLF-ended object and the
    // space-padded one. Plain text, a blank line, a null State, a duplicated key, a five-element
    // array and trailing text after a value are all rejected line by line.
    auto lines = parse_ps_rows("{\"Service\":\"web\",\"State\":\"running\"}\r\n"
                               "not json\n"
                               "\n"
                               "{\"Service\":\"db\",\"State\":null}\n"
                               "{\"Service\":\"x\",\"Service\":\"y\"}\n"
                               "[\"a\",\"b\",\"c\",\"d\",\"surplus\"]\n"
                               "{\"Service\":\"api\"} trailing\n"
                               "  {\"Name\":\"shop-worker-1\",\"State\":\"exited\"}  \n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].service, "web");
    EXPECT_EQ(lines[1].name, "shop-worker-1");
    // A row without a Health field reads it as the empty string.
    EXPECT_EQ(lines[1].health, "");

    EXPECT_TRUE(parse_ps_rows("").empty());
    EXPECT_TRUE(parse_ps_rows("  \n ").empty());
    EXPECT_TRUE(parse_ps_rows("[]").empty());
    // An array that fails as a whole is read line by line.
    auto broken_array = parse_ps_rows("[{\"Service\":\"web\"},\n{\"Service\":\"api\"}\n");
    // The first line alone, "[{...},", is not a complete value, so only the second line's object
    // is kept.
    ASSERT_EQ(broken_array.size(), 1u);
    EXPECT_EQ(broken_array[0].service, "api");
}

TEST(HealthRows, ClassificationIgnoresCase)
{
    // Failed covers exited, dead and restarting states whatever the health says, plus an unhealthy
    // health on a running container. Starting covers a starting health on a running container and
    // the created or starting states. Everything else is Fine, including paused and an empty
    // state, and every comparison ignores letter case.
    struct Case {
        const char* state;
        const char* health;
        RowCondition condition;
    } const cases[] = {
        {"running", "", RowCondition::Fine},
        {"running", "healthy", RowCondition::Fine},
        {"paused", "", RowCondition::Fine},
        {"", "", RowCondition::Fine},
        {"Exited", "", RowCondition::Failed},
        {"DEAD", "", RowCondition::Failed},
        {"restarting", "starting", RowCondition::Failed},
        {"running", "Unhealthy", RowCondition::Failed},
        {"running", "starting", RowCondition::Starting},
        {"created", "", RowCondition::Starting},
        {"Starting", "", RowCondition::Starting},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classify_row({"svc", "", c.state, c.health}), c.condition) << c.state << "/" << c.health;
}

TEST(HealthRows, VerdictTexts)
{
    using Kind = HealthVerdict::Kind;
    struct Case {
        std::vector<PsRow> rows;
        std::vector<std::string> services;
        bool final_attempt;
        Kind kind;
        std::string text;
    };
    // Two hundred services are expected and only s0 to s28 have rows, so 171 are missing. The
    // expected text lists all 171 names, so the missing list is never shortened.
    std::vector<PsRow> running_29;
    std::vector<std::string> services_200;
    for (int i = 0; i < 200; ++i) {
        services_200.push_back(fmt::format("s{}", i));
        if (i < 29)
            running_29.push_back({fmt::format("s{}", i), fmt::format("big-s{}-1", i), "running", ""});
    }
    std::vector<std::string> missing_171;
    for (int i = 29; i < 200; ++i)
        missing_171.push_back(fmt::format("s{}", i));
    const std::vector<std::string> web_api = {"web", "api"};
    // The healthy text counts rows, not services: two web replicas read as 2. No rows with no
    // expected services gives NoRows with empty text. On the final attempt a created container
    // becomes a failure, but a running one with a starting health stays Starting. A failed row
    // outranks a starting one. Failures and missing services are joined with "; ", a health is
    // added after "/", and a row with no service falls back to its name, or to nothing.
    const std::vector<Case> cases = {
        {{{"web", "w", "running", ""}, {"api", "a", "running", ""}}, web_api, false, Kind::Healthy, "2개 컨테이너 정상 실행 중"},
        {{{"web", "w", "paused", ""}}, {"web"}, false, Kind::Healthy, "1개 컨테이너 정상 실행 중"},
        {{{"web", "w-1", "running", ""}, {"web", "w-2", "running", ""}}, {"web"}, false, Kind::Healthy, "2개 컨테이너 정상 실행 중"},
        {{}, {}, false, Kind::NoRows, ""},
        {{}, web_api, false, Kind::Unhealthy, "컨테이너가 없는 서비스: web, api"},
        {{{"web", "w", "running", ""}}, web_api, false, Kind::Unhealthy, "컨테이너가 없는 서비스: api"},
        {running_29, services_200, false, Kind::Unhealthy, fmt::format("컨테이너가 없는 서비스: {}", fmt::join(missing_171, ", "))},
        {{{"web", "w", "running", "starting"}, {"api", "a", "running", ""}}, web_api, false, Kind::Starting, ""},
        {{{"web", "w", "running", "starting"}, {"api", "a", "running", ""}}, web_api, true, Kind::Starting, ""},
        {{{"web", "w", "created", ""}}, {"web"}, false, Kind::Starting, ""},
        {{{"web", "w", "Created", ""}}, {"web"}, true, Kind::Unhealthy, "비정상 컨테이너: web: Created"},
        {{{"web", "w", "Exited", ""}, {"api", "a", "created", ""}}, web_api, false, Kind::Unhealthy, "비정상 컨테이너: web: Exited"},
        {{{"web", "w", "exited", ""}}, web_api, false, Kind::Unhealthy, "비정상 컨테이너: web: exited; 컨테이너가 없는 서비스: api"},
        {{{"web", "w", "running", "unhealthy"}, {"", "shop-db-1", "restarting", ""}, {"", "", "dead", ""}}, {},
            false, Kind::Unhealthy, "비정상 컨테이너: web: running/unhealthy, shop-db-1: restarting, : dead"},
    };
    for (const Case& c : cases) {
        HealthVerdict verdict = judge_rows(c.rows, c.services, c.final_attempt);
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.text, c.text);
    }
}

TEST(HealthRows, ExitedContainersByTheirExitAndRestartPolicy)
{
    using Kind = HealthVerdict::Kind;
    // Inspect results keyed by container name, each holding the last exit code and the restart
    // policy.
    const std::map<std::string, ContainerExit> exits = {
        {"app-init-1", {0, "no"}},
        {"app-seed-1", {0, ""}},
        {"app-retry-1", {0, "on-failure"}},
        {"app-web-1", {0, "always"}},
        {"app-tick-1", {0, "unless-stopped"}},
        {"app-migrate-1", {3, "no"}},
        {"app-flaky-1", {1, "on-failure"}},
    };
    // The container name follows app-<service>-1 so that it matches the keys of exits above.
    auto row = [](std::string service, std::string state) {
        return PsRow{service, fmt::format("app-{}-1", service), std::move(state), ""};
    };
    struct Case {
        std::vector<PsRow> rows;
        Kind kind;
        std::string text;
    } const cases[] = {
        {{row("web", "running"), row("init", "exited")}, Kind::Healthy, "1개 컨테이너 정상 실행 중, 1개 작업 완료 (init)"},
        {{row("init", "Exited"), row("seed", "exited"), row("retry", "exited")}, Kind::Healthy,
            "0개 컨테이너 정상 실행 중, 3개 작업 완료 (init, seed, retry)"},
        {{row("web", "exited")}, Kind::Unhealthy, "비정상 컨테이너: web: exited (code 0)"},
        {{row("tick", "exited")}, Kind::Unhealthy, "비정상 컨테이너: tick: exited (code 0)"},
        {{row("migrate", "exited"), row("init", "exited")}, Kind::Unhealthy, "비정상 컨테이너: migrate: exited (code 3)"},
        {{row("flaky", "exited")}, Kind::Unhealthy, "비정상 컨테이너: flaky: exited (code 1)"},
        // No inspect answer for it: still failed, without a code.
        {{row("gone", "exited")}, Kind::Unhealthy, "비정상 컨테이너: gone: exited"},
        // A running container is judged by its state, whatever its last exit was.
        {{row("init", "restarting")}, Kind::Unhealthy, "비정상 컨테이너: init: restarting"},
    };
    for (const Case& c : cases) {
        // The services come from the rows themselves, so no verdict here has a missing-service
        // part.
        std::vector<std::string> services;
        for (const PsRow& r : c.rows)
            services.push_back(r.service);
        HealthVerdict verdict = judge_rows(c.rows, services, false, exits);
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.text, c.text);
    }
}

TEST(HealthRows, ContainerExitsFromInspect)
{
    // Each line is "/name code policy". The leading slash and a trailing CR are dropped, and an
    // empty policy after a trailing space is accepted. Lines without three fields, with a
    // non-numeric code or with a fourth field are skipped. A name without a slash and a negative
    // code are kept, which gives the four entries.
    auto exits = parse_container_exits("/app-init-1 0 no\n/app-web-1 137 always\r\n/app-seed-1 0 \nbroken\n"
                                       "/x notanumber no\n/y 1 no extra\nplain -1 on-failure\n");
    ASSERT_EQ(exits.size(), 4u);
    EXPECT_EQ(exits["app-init-1"].code, 0);
    EXPECT_EQ(exits["app-init-1"].restart_policy, "no");
    EXPECT_EQ(exits["app-web-1"].code, 137);
    EXPECT_EQ(exits["app-web-1"].restart_policy, "always");
    EXPECT_EQ(exits["app-seed-1"].restart_policy, "");
    EXPECT_EQ(exits["plain"].code, -1);
    // Code 0 with an empty policy counts as a finished one-shot, while code 0 under "always" or a
    // code of -1 does not.
    EXPECT_TRUE(completed_one_shot(exits["app-seed-1"]));
    EXPECT_FALSE(completed_one_shot(exits["app-web-1"]));
    EXPECT_FALSE(completed_one_shot(exits["plain"]));
}

TEST(HealthRows, OnlyAComposeWithoutTheJsonFormatIsALackOfIt)
{
    // A compose ps usage text whose option list never mentions --format.
    const std::string compose_1_usage = "List containers.\n\nUsage: ps [options] [--] [SERVICE...]\n\nOptions:\n"
                                        "    -q, --quiet          Only display IDs\n    --services           Display services\n";
    struct Case {
        std::string out;
        std::string err;
        // True is expected only when stdout is empty and stderr either rejects the --format flag
        // or prints a usage without it. Output on stdout, a usage that lists --format, a daemon
        // error, a missing compose and empty output all give false.
        bool lacks;
    } const cases[] = {
        {"", "unknown flag: --format\nSee 'docker compose ps --help'.", true},
        {"", "No such option: --format", true},
        {"", "unknown shorthand flag: 'f' in -format", true},
        {"", compose_1_usage, true},
        {"[]", "unknown flag: --format", false},
        {"", "Usage:  docker compose ps [OPTIONS] [SERVICE...]\n      --format string   Format the output", false},
        {"", "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?", false},
        {"", "docker: 'compose' is not a docker command.", false},
        {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lacks_json_format(c.out, c.err), c.lacks) << c.err;
}

TEST(HealthRows, RestartCountsFromInspect)
{
    // Each line is "/name count". Lines without a count, with a non-numeric count or with a partly
    // numeric one such as "3x" are skipped, and a name without a slash is kept.
    auto counts = parse_restart_counts("/shop-web-1 0\n/shop-api-1 12\r\nbroken\n/x notanumber\n/y 3x\nplain 4\n");
    EXPECT_EQ(counts, (std::map<std::string, long>{{"shop-web-1", 0}, {"shop-api-1", 12}, {"plain", 4}}));
}

TEST(HealthRows, ServicesThatUpStarts)
{
    struct Case {
        std::string yaml;
        // A service is left out when it has a non-empty profiles list, scale 0 or deploy.replicas
        // 0; an empty profiles list and replicas 2 keep it. Empty and numeric keys are dropped
        // while "-x" is kept. Merge keys pull in anchored settings in both the single-alias and
        // list forms. Broken YAML and a file without services give an empty list.
        std::vector<std::string> services;
    } const cases[] = {
        {"services:\n  web:\n    image: a\n  api:\n    build: .\n", {"web", "api"}},
        {"services:\n  web:\n    image: a\n  debug:\n    image: b\n    profiles: [tools]\n", {"web"}},
        {"services:\n  web:\n    image: a\n    profiles: []\n", {"web"}},
        {"services:\n  a:\n    image: a\n    scale: 0\n  b:\n    image: b\n    deploy:\n      replicas: 0\n"
         "  c:\n    image: c\n    deploy:\n      replicas: 2\n",
            {"c"}},
        {"services:\n  '':\n    image: a\n  1:\n    image: b\n  -x:\n    image: c\n", {"-x"}},
        {"x-tool: &tool\n  profiles: [tools]\nx-off: &off\n  deploy:\n    replicas: 0\nservices:\n  web:\n    image: a\n"
         "  debug:\n    <<: *tool\n    image: b\n  idle:\n    <<: [*off]\n    image: c\n",
            {"web"}},
        {"services: [unclosed\n", {}},
        {"version: '3'\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(services_to_run(c.yaml), c.services) << c.yaml;
}
}
}
