/*
 * Tests health checking. parse_ps_rows reads container rows from JSON given either as one array or
 * as one value per line. classify_row maps a row's state and health, ignoring case, to a
 * RowCondition. judge_rows combines the rows into a HealthVerdict with a kind and a message.
 */
#include <gtest/gtest.h>

#include "engine/run/health_check.h"

namespace kv::engine {
namespace {

TEST(HealthRows, OneArrayOrOneObjectPerLine)
{
    // Objects and positional arrays can be mixed. A positional array is read in the order service,
    // name, state, health.
    auto array = parse_ps_rows(R"j(
        [{"Service":"web","Name":"shop-web-1","State":"running","Health":"","Publishers":[]},
         ["api","shop-api-1","running","healthy"]]
    )j");
    ASSERT_EQ(array.size(), 2u);
    EXPECT_EQ(array[0].service, "web");
    EXPECT_EQ(array[1].health, "healthy");

    // In line mode, each line stands alone. A carriage return and surrounding spaces are
    // tolerated, and a missing Health reads as empty. Dropped lines are: text that is not JSON, a
    // blank line, a null State, a duplicated key, an array with five items, and an object followed
    // by trailing text.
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
    EXPECT_EQ(lines[1].health, "");

    // Empty input, whitespace and an empty array all give no rows.
    EXPECT_TRUE(parse_ps_rows("").empty());
    EXPECT_TRUE(parse_ps_rows("  \n ").empty());
    EXPECT_TRUE(parse_ps_rows("[]").empty());
    // An array that fails as a whole is read line by line.
    auto broken_array = parse_ps_rows("[{\"Service\":\"web\"},\n{\"Service\":\"api\"}\n");
    // The first line, `[{...},`, is not valid on its own, so only the api line survives.
    ASSERT_EQ(broken_array.size(), 1u);
    EXPECT_EQ(broken_array[0].service, "api");
}

TEST(HealthRows, ClassificationIgnoresCase)
{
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
        Kind kind;
        const char* text;
    } const cases[] = {
        {{{"web", "w", "running", ""}, {"api", "a", "running", ""}}, Kind::Healthy, "2개 컨테이너 정상 실행 중"},
        {{{"web", "w", "paused", ""}}, Kind::Healthy, "1개 컨테이너 정상 실행 중"},
        {{}, Kind::NoRows, ""},
        {{{"web", "w", "running", "starting"}, {"api", "a", "running", ""}}, Kind::Starting, ""},
        {{{"web", "w", "Exited", ""}, {"api", "a", "created", ""}}, Kind::Unhealthy, "비정상 컨테이너: web: Exited"},
        {{{"web", "w", "running", "unhealthy"}, {"", "shop-db-1", "restarting", ""}, {"", "", "dead", ""}},
            Kind::Unhealthy, "비정상 컨테이너: web: running/unhealthy, shop-db-1: restarting, : dead"},
    };
    for (const Case& c : cases) {
        HealthVerdict verdict = judge_rows(c.rows);
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.text, c.text);
    }
}

}
}
