/*
 * Checks read_release_answer, which turns an update server's status and body into one of three
 * results: an error text, an empty inner value meaning nothing is offered, or a release record for
 * one platform. The outer result carries failures and the inner optional carries the offer. The
 * tests cover both accepted JSON shapes. In the first, url and signature sit at the top level. In
 * the second, they come from a platforms map keyed by the platform text. The tests also check the
 * leading words of every failure and the RFC 3339 check that pub_date goes through.
 */
#include <gtest/gtest.h>

#include "shell/updater/release.h"

namespace kv::shell::updater {
namespace {

// Every call asks for this key, so in the platforms form only the linux-x86_64 entry may be
// picked, and a map without it fails.
constexpr std::string_view platform = "linux-x86_64";

TEST(UpdaterRelease, NoContentOrAnEmptyBodyOffersNothing)
{
    // A 204 is answered before the body is looked at, so even a non-JSON body counts as nothing
    // offered. A 200 with an empty or whitespace-only body is treated the same way rather than as
    // invalid JSON.
    for (auto [status, body] : {std::pair<long, std::string_view>{204, ""}, {204, "garbage"},
             {200, ""}, {200, " \n"}}) {
        auto answer = read_release_answer(status, body, platform);
        ASSERT_TRUE(answer) << status << ": " << answer.error();
        // The outer result succeeded but the inner value is empty: no release is offered.
        EXPECT_FALSE(*answer);
    }
}

TEST(UpdaterRelease, ReadsTheTopLevelAndThePlatformForms)
{
    auto top = read_release_answer(200, R"({"version":"v1.3.0","notes":"Faster.\nSafer.",
        "pub_date":"2026-12-01T10:00:00Z","url":"https://example.org/k.gz","signature":"c2ln"})",
        platform);
    // Both layers must be set; the message prints the error only when the outer result failed.
    ASSERT_TRUE(top && *top) << (top ? "none" : top.error());
    EXPECT_EQ((*top)->version_text, "v1.3.0");
    // version_text keeps the leading v as sent, while the parsed version compares equal to the one
    // without it.
    EXPECT_EQ((*top)->version, *parse_version("1.3.0"));
    EXPECT_EQ((*top)->notes, "Faster.\nSafer.");
    EXPECT_EQ((*top)->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ((*top)->url, "https://example.org/k.gz");
    EXPECT_EQ((*top)->signature, "c2ln");

    auto platforms = read_release_answer(200, R"({"version":"2.0.0","notes":null,
        "platforms":{"darwin-x86_64":{"url":"https://x/mac","signature":"bWFj"},
                     "linux-x86_64":{"url":"https://x/linux.gz","signature":"bGludXg="}}})",
        platform);
    ASSERT_TRUE(platforms && *platforms) << (platforms ? "none" : platforms.error());
    // url and signature come from the entry matching platform; the darwin entry is ignored.
    EXPECT_EQ((*platforms)->url, "https://x/linux.gz");
    EXPECT_EQ((*platforms)->signature, "bGludXg=");
    // A null notes and an absent pub_date both come out as empty texts.
    EXPECT_EQ((*platforms)->notes, "");
    EXPECT_EQ((*platforms)->pub_date, "");
}

TEST(UpdaterRelease, EveryMalformedAnswerFailsWithItsReason)
{
    struct Case {
        long status;
        std::string_view body;
        std::string_view failure;
    };
    // Each body has one fault, with two exceptions. A non-2xx status fails whatever the body
    // holds. A platforms field takes the place of top-level url and signature, so their absence is
    // not reported. A valid object followed by other text is rejected, so the whole body must be
    // one JSON value. A plain http address, one with no host, and one containing a space are each
    // refused as not https.
    const Case cases[] = {
        {500, "{}", "the update server answered with status 500"},
        {404, "", "the update server answered with status 404"},
        {200, "{", "the update answer is not valid JSON: "},
        {200, R"({"version":"1.3.0"} x)", "the update answer is not valid JSON: "},
        {200, "[]", "the update answer is not a JSON object"},
        {200, "\"1.3.0\"", "the update answer is not a JSON object"},
        {200, R"({"url":"https://x/a","signature":"s"})", "the update answer has no `version`"},
        {200, R"({"version":"","url":"https://x/a","signature":"s"})", "the update answer has no `version`"},
        {200, R"({"version":130,"url":"https://x/a","signature":"s"})",
            "the update answer's `version` is not a text"},
        {200, R"({"version":"1.3","url":"https://x/a","signature":"s"})",
            "the update answer's version `1.3` is not a semantic version"},
        {200, R"({"version":"1.3.0","notes":5,"url":"https://x/a","signature":"s"})",
            "the update answer's `notes` is not a text"},
        {200, R"({"version":"1.3.0","pub_date":"yesterday","url":"https://x/a","signature":"s"})",
            "the update answer's `pub_date` `yesterday` is not an RFC 3339 date"},
        {200, R"({"version":"1.3.0","pub_date":"2026-13-01T00:00:00Z","url":"https://x/a","signature":"s"})",
            "the update answer's `pub_date` `2026-13-01T00:00:00Z` is not an RFC 3339 date"},
        {200, R"({"version":"1.3.0","signature":"s"})", "the update answer has no `url`"},
        {200, R"({"version":"1.3.0","url":"http://x/a","signature":"s"})",
            "the update package address `http://x/a` is not an https address"},
        {200, R"({"version":"1.3.0","url":"https:///a","signature":"s"})",
            "the update package address `https:///a` is not an https address"},
        {200, R"({"version":"1.3.0","url":"https://x/a b","signature":"s"})",
            "the update package address `https://x/a b` is not an https address"},
        {200, R"({"version":"1.3.0","url":"https://x/a"})", "the update answer has no `signature`"},
        {200, R"({"version":"1.3.0","url":"https://x/a","signature":["s"]})",
            "the update answer's `signature` is not a text"},
        {200, R"({"version":"1.3.0","platforms":[]})", "the update answer's `platforms` is not a JSON object"},
        {200, R"({"version":"1.3.0","platforms":{"darwin-x86_64":{"url":"https://x/a","signature":"s"}}})",
            "the update answer offers no package for `linux-x86_64`"},
        {200, R"({"version":"1.3.0","platforms":{"linux-x86_64":"https://x/a"}})",
            "the update answer's package for `linux-x86_64` is not a JSON object"},
        {200, R"({"version":"1.3.0","platforms":{"linux-x86_64":{"url":"https://x/a"}}})",
            "the update answer has no `signature` for `linux-x86_64`"},
    };
    for (const Case& c : cases) {
        auto answer = read_release_answer(c.status, c.body, platform);
        ASSERT_FALSE(answer) << c.body;
        // Only the start is compared, because the invalid-JSON failures append the parser's own
        // detail after the colon.
        EXPECT_TRUE(answer.error().starts_with(c.failure)) << c.body << "\n"
                                                           << answer.error();
    }
}

TEST(UpdaterRelease, DateTimesInTheRfc3339Form)
{
    // Accepted: Z or an offset with a colon, a fraction of at least one digit, lowercase t and z,
    // a space in place of T, and a leap second 60.
    for (const char* good : {"2026-12-01T10:00:00Z", "2026-12-01T10:00:00.123+09:00",
             "2026-12-01t10:00:00-05:30", "2026-12-31 23:59:60z"}) {
        EXPECT_TRUE(is_rfc3339_date_time(good)) << good;
    }
    // Refused: a date alone, no zone, hour 24, month 00, a dot with no digits, an offset without a
    // colon, and trailing text after the zone.
    for (const char* bad : {"", "2026-12-01", "2026-12-01T10:00:00", "2026-12-01T24:00:00Z",
             "2026-00-01T10:00:00Z", "2026-12-01T10:00:00.Z",
             "2026-12-01T10:00:00+0900", "2026-12-01T10:00:00Zjunk"}) {
        EXPECT_FALSE(is_rfc3339_date_time(bad)) << bad;
    }
}

}
}
