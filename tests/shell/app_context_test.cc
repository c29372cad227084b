/*
 * Checks the fixed application context and the embedded page assets. build_app_context yields the
 * identity, one main window with its sizes, one updater endpoint with its key, and a PNG window
 * icon. embedded_page_assets and find_page_asset serve the built page by exact path along with a
 * MIME type. The page tests read the entry document, follow each script and stylesheet it
 * references back through find_page_asset, and check that exactly four files are embedded and that
 * no other path resolves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

#include "shell/app_context.h"
#include "shell/page_assets.h"

namespace kv::shell {
namespace {

TEST(AppContext, CarriesTheIdentityWindowAndUpdaterSettings)
{
    auto context = build_app_context();
    ASSERT_TRUE(context.has_value()) << context.error();
    EXPECT_EQ(context->identity.product_name, "Kestravine");
    EXPECT_EQ(context->identity.version, "1.2.1");
    EXPECT_EQ(context->identity.identifier, "com.kestravine.app");
    EXPECT_EQ(context->identity.package_name, "kestravine");

    ASSERT_EQ(context->windows.size(), 1u);
    const WindowConfig& window = context->windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "Kestravine");
    // Comparing std::tie against make_tuple checks width and height together, so a failure prints
    // both numbers.
    EXPECT_EQ(std::tie(window.width, window.height), std::make_tuple(920, 840));
    EXPECT_EQ(std::tie(window.min_width, window.min_height), std::make_tuple(560, 640));

    ASSERT_EQ(context->updater.endpoints.size(), 1u);
    // The endpoint keeps its {{target}}, {{arch}} and {{current_version}} placeholders unfilled.
    EXPECT_TRUE(context->updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(context->updater.endpoints[0].ends_with(
        "/products/kestravine/updater/{{target}}/{{arch}}/{{current_version}}/"));
    EXPECT_EQ(context->updater.pubkey.size(), 152u);

    EXPECT_EQ(context->page_build.dev_url, "http://localhost:1420");
}

TEST(AppContext, WindowIconIsA512PixelPng)
{
    auto icon = build_app_context()->window_icon;
    ASSERT_GT(icon.png.size(), 24u);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), icon.png.begin()));
    // Reads a big-endian 32-bit value. After the 8-byte signature come the IHDR chunk's length and
    // type, 4 bytes each, so width starts at byte 16, height at 20, bit depth at 24 and colour
    // type at 25.
    auto be32 = [&](size_t at) {
        return (uint32_t{icon.png[at]} << 24) | (uint32_t{icon.png[at + 1]} << 16) | (uint32_t{icon.png[at + 2]} << 8) | icon.png[at + 3];
    };
    EXPECT_EQ(be32(16), 512u);  // IHDR width
    EXPECT_EQ(be32(20), 512u);  // IHDR height
    EXPECT_EQ(icon.png[25], 6); // colour type RGBA
}

TEST(PageAssets, ServeTheEntryDocumentAndEverythingItNames)
{
    auto assets = embedded_page_assets();
    // The entry document is served at /index.html, and / must return the very same bytes.
    auto index = find_page_asset(assets, "/index.html");
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->mime_type, "text/html");
    const std::string& html = index->bytes;
    EXPECT_NE(html.find("<html lang=\"en\">"), std::string::npos);
    EXPECT_NE(html.find("<title>Kestravine</title>"), std::string::npos);
    // The doctype check ignores case and is anchored at the start of the text, so nothing may come
    // before it.
    EXPECT_TRUE(std::regex_search(html, std::regex("^<!doctype html>", std::regex::icase)));
    EXPECT_NE(html.find("<meta charset=\"UTF-8\""), std::string::npos);
    EXPECT_NE(html.find("content=\"width=device-width, initial-scale=1.0\""), std::string::npos);
    EXPECT_TRUE(std::regex_search(html, std::regex(R"(<body>\s*<div id="app"></div>\s*</body>)")))
        << "the body holds only the mount point";
    // Counts the non-overlapping matches of pattern in the document.
    auto count = [&](const char* pattern) {
        std::regex re(pattern);
        return std::distance(std::sregex_iterator(html.begin(), html.end(), re), std::sregex_iterator());
    };
    // There is one script tag in all and it is a module; there is also one stylesheet link.
    EXPECT_EQ(count("<script"), 1);
    EXPECT_EQ(count(R"(<script type="module")"), 1);
    EXPECT_EQ(count(R"(rel="stylesheet")"), 1);
    EXPECT_EQ(find_page_asset(assets, "/")->bytes, html);

    // Every script and stylesheet the document names is served, decompressed and typed.
    std::regex reference(R"((?:src|href)="\.?(/assets/[^"]+)\")");
    std::set<std::string_view> types;
    for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
        std::string path = (*it)[1];
        auto asset = find_page_asset(assets, path);
        ASSERT_TRUE(asset.has_value()) << path;
        EXPECT_FALSE(asset->bytes.empty()) << path;
        types.insert(asset->mime_type);
    }
    // The referenced files must cover exactly a script type and a stylesheet type.
    EXPECT_EQ(types, (std::set<std::string_view>{"text/javascript", "text/css"}));

    bool has_font = false;
    for (const auto& asset : assets) {
        // The font is found by scanning the whole set rather than through the document's
        // references; woff2 data starts with the wOF2 signature.
        if (asset.path.ends_with(".woff2")) {
            auto font = find_page_asset(assets, asset.path);
            ASSERT_TRUE(font.has_value());
            EXPECT_EQ(font->mime_type, "font/woff2");
            EXPECT_EQ(font->bytes.substr(0, 4), "wOF2");
            has_font = true;
        }
    }
    EXPECT_TRUE(has_font);
}

// The entry document, then the script, the stylesheet and the font under their content-hashed
// names; nothing else of the page's build is embedded.
TEST(PageAssets, AreTheFourFilesOfThePage)
{
    std::vector<std::string> paths;
    for (const auto& asset : embedded_page_assets()) {
        paths.emplace_back(asset.path);
    }
    const std::regex expected[] = {
        std::regex(R"(/assets/PretendardVariable-[A-Za-z0-9_-]{8}\.woff2)"),
        std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.css)"),
        std::regex(R"(/assets/index-[A-Za-z0-9_-]{8}\.js)"),
        std::regex(R"(/index\.html)"),
    };
    // Each pattern carries an 8-character hash of letters, digits, underscore or hyphen and must
    // match exactly one path, which together with the size check leaves no room for extra files.
    ASSERT_EQ(paths.size(), std::size(expected)) << ::testing::PrintToString(paths);
    // By pattern, not by sorted place: the hashes decide how the script and stylesheet sort.
    for (const std::regex& pattern : expected) {
        EXPECT_EQ(std::ranges::count_if(paths, [&](const std::string& path) {
            return std::regex_match(path, pattern);
        }),
            1)
            << ::testing::PrintToString(paths);
    }
}

TEST(PageAssets, NothingOutsideTheEmbeddedSet)
{
    auto assets = embedded_page_assets();
    // Lookup is exact: there is no path normalisation, no case folding and no implied leading
    // slash.
    for (const char* path : {"/missing.js", "/../index.html", "index.html", "/INDEX.HTML"}) {
        EXPECT_FALSE(find_page_asset(assets, path).has_value()) << path;
    }
}

}
}
