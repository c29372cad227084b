/*
 * Checks how compose file paths and recorded names become project names, and the Unicode helpers
 * that normalisation uses. Per the cases, the folder holding the file is lowercased with full
 * Unicode mapping, so the Kelvin sign gives k. Only ASCII letters, digits, underscore and hyphen
 * are kept, and leading underscores and hyphens are trimmed. Empty "." segments and repeated
 * slashes are skipped, while a ".." folder, like invalid UTF-8 or nothing left, gives app.
 */
#include <gtest/gtest.h>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "engine/compose/project.h"

namespace kv::engine {
namespace {

TEST(ComposeProject, NameIsTheHoldingDirectoryAsComposeNormalisesIt)
{
    struct Case {
        const char* path;
        const char* name;
    } const cases[] = {
        {"/Users/me/My App/docker-compose.yml", "myapp"},
        {"/srv/Shop/compose.yaml", "shop"},
        {"docker-compose.yml", "app"},
        {"Shop/docker-compose.yml", "shop"},
        {"/docker-compose.yml", "app"},
        {"../docker-compose.yml", "app"},
        {"/srv/Shop/../docker-compose.yml", "app"},
        {"./docker-compose.yml", "app"},
        {"/srv/Shop/./docker-compose.yml", "shop"},
        {"/srv//Shop//docker-compose.yml", "shop"},
        {"/srv/Web.Site_2/docker-compose.yml", "website_2"},
        {"/srv/-_Web-_/docker-compose.yml", "web-_"},
        {"/srv/9lives/docker-compose.yml", "9lives"},
        {"/home/me/ÜBER Straße/compose.yml", "berstrae"},
        {"/home/me/\u212Aelvin \u0130stanbul/compose.yml", "kelvinistanbul"},
        {"/home/me/내 프로젝트/compose.yml", "app"},
        {"/home/me/_-_/compose.yml", "app"},
        {"/home/me/bad\xff/compose.yml", "app"},
        {"", "app"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compose_project_name(c.path), c.name) << c.path;
}

TEST(ComposeProject, ARecordedNameIsMadeUsableAsTheFolderNameIs)
{
    EXPECT_EQ(usable_project_name("My App's"), "myapps");
    EXPECT_EQ(usable_project_name("shop"), "shop");
    EXPECT_EQ(usable_project_name("_-"), "app");
    EXPECT_EQ(usable_project_name(""), "app");
}

// The expected text shows a word-final Σ becoming ς, İ becoming i plus a combining dot, and
// fullwidth letters staying fullwidth. An invalid byte passes through while the bytes around it
// are still lowercased.
TEST(UnicodeCase, LowerCasingCoversMoreThanAscii)
{
    EXPECT_EQ(base::unicode_lowercase("ÀÉÎ ΣΟΦΟΣ İ Ж ＡＢ"), "àéî σοφος i\u0307 ж ａｂ");
    EXPECT_EQ(base::unicode_lowercase("EXITED"), "exited");
    EXPECT_EQ(base::unicode_lowercase("a\xff"
                                      "B"),
        "a\xff"
        "b");
    EXPECT_TRUE(base::is_valid_utf8("한글 ok"));
    EXPECT_FALSE(base::is_valid_utf8("\xc0\xaf"));
    EXPECT_FALSE(base::is_valid_utf8("\xed\xa0\x80"));
    EXPECT_FALSE(base::is_valid_utf8("\xe2\x82"));
}

}
}
