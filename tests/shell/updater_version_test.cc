/*
 * Checks semantic version parsing and ordering, and fill_endpoint's replacement of double-braced
 * slots in an update address.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "shell/updater/endpoint.h"
#include "shell/updater/version.h"

namespace kv::shell::updater {
namespace {

// Records a test failure when text does not parse and then returns a default Version so the
// caller's comparison can still run.
Version version(std::string_view text)
{
    auto parsed = parse_version(text);
    EXPECT_TRUE(parsed) << text << ": " << parsed.error();
    return parsed.value_or(Version{});
}

TEST(UpdaterVersion, OrdersByPrecedence)
{
    // Each is lower than the next.
    const char* chain[] = {"0.9.9", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
        "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0", "1.2.1", "1.9.0", "1.10.0",
        "1.10.1", "2.0.0", "10.0.0"};
    // Each neighbouring pair is compared both ways, so operator< and operator> are checked
    // separately.
    for (size_t index = 0; index + 1 < std::size(chain); ++index) {
        EXPECT_LT(version(chain[index]), version(chain[index + 1])) << chain[index] << " < " << chain[index + 1];
        EXPECT_GT(version(chain[index + 1]), version(chain[index])) << chain[index + 1];
    }
    // Build metadata after + and a single leading v are both ignored for equality.
    EXPECT_EQ(version("1.2.1+build.5"), version("1.2.1"));
    EXPECT_EQ(version("v1.2.1"), version("1.2.1"));
    // Numeric prerelease identifiers wider than 64 bits still parse and compare as numbers,
    // whereas the core part in the refusal list below is rejected when too large.
    EXPECT_LT(version("1.0.0-99999999999999999999"), version("1.0.0-100000000000000000000"));
}

TEST(UpdaterVersion, RefusesWhatIsNotASemanticVersion)
{
    // Refused: other than three core parts, leading zeros in a core or numeric prerelease part,
    // empty identifiers, characters other than letters, digits and hyphen, surrounding spaces, a
    // doubled or uppercase v, a leading minus, and a second +.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
             "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "a.b.c", " 1.2.3",
             "1.2.3 ", "vv1.2.3", "V1.2.3", "-1.2.3", "99999999999999999999.0.0",
             "1.2.3+a+b"}) {
        auto parsed = parse_version(text);
        ASSERT_FALSE(parsed) << '"' << text << '"';
        // The error quotes the input unchanged, the empty text included.
        EXPECT_EQ(parsed.error(), fmt::format("`{}` is not a semantic version", text));
    }
}

TEST(UpdaterEndpoint, FillsEverySlot)
{
    EndpointValues values{"linux", "x86_64", "1.2.1"};
    EXPECT_EQ(fill_endpoint("https://h/p/{{target}}/{{arch}}/{{current_version}}/", values),
        "https://h/p/linux/x86_64/1.2.1/");
    // Each occurrence of an exact {{name}} slot is replaced. A single-braced {target} stays as it
    // is, and in {{{target}}} the inner slot is filled, leaving one brace on each side.
    EXPECT_EQ(fill_endpoint("https://h/{{arch}}{{arch}}?v={{current_version}}&t={target}", values),
        "https://h/x86_64x86_64?v=1.2.1&t={target}");
    EXPECT_EQ(fill_endpoint("https://h/{{{target}}}", values), "https://h/{linux}");
    EXPECT_EQ(fill_endpoint("https://h/", values), "https://h/");
}

}
}
