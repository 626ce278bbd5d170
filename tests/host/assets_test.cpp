/*
 * Checks the table of assets the host serves from: lookup by path, the type, digest and order of
 * the entries, the two HTML pages, and the script hashes. The hashes are built from the entries'
 * hex digests through hex_to_base64, so the last test pins the converter that the hash test relies
 * on.
 */
#include "host/common/assets.h"

#include <gtest/gtest.h>

#include <string>

#include "util/sha256.h"

namespace prv::host {
namespace {

TEST(Assets, LookupIsExact) {
    static const struct {
        const char* name;
        const char* path;
        bool found;
    } cases[] = {
        {"main page", "/index.html", true},
        {"splash page", "/splash.html", true},
        {"no leading slash", "index.html", false},
        {"other case", "/INDEX.HTML", false},
        {"trailing slash", "/index.html/", false},
        {"query kept", "/index.html?x=1", false},
        {"parent step", "/../index.html", false},
        {"root", "/", false},
        {"empty", "", false},
        {"unknown", "/nope.js", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Asset* asset = find_asset(c.path);
        EXPECT_EQ(asset != nullptr, c.found);
        // Most cases expect no asset, so the path is compared only when there is one.
        if (asset != nullptr) {
            EXPECT_EQ(asset->path, c.path);
        }
    }
}

TEST(Assets, EveryEntryCarriesTypeAndDigestOfItsBytes) {
    std::vector<Asset> assets = all_assets();
    ASSERT_FALSE(assets.empty());
    for (std::size_t i = 0; i < assets.size(); ++i) {
        SCOPED_TRACE(std::string(assets[i].path));
        EXPECT_TRUE(assets[i].path.starts_with("/"));
        EXPECT_FALSE(assets[i].mime_type.empty());
        EXPECT_EQ(assets[i].sha256_hex, util::sha256_hex(assets[i].bytes));
        if (i > 0) {
            // Strictly less means sorted and free of duplicates; the script hash test below takes
            // its path order from this.
            EXPECT_LT(assets[i - 1].path, assets[i].path);
        }
    }
}

TEST(Assets, PagesAreHtmlWithOneNoncePlaceholder) {
    for (const char* path : {"/index.html", "/splash.html"}) {
        SCOPED_TRACE(path);
        const Asset* page = find_asset(path);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->mime_type, "text/html; charset=utf-8");
        std::string_view text(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size());
        std::size_t first = text.find("nonce=\"PRV_STYLE_NONCE\"");
        EXPECT_NE(first, std::string_view::npos);
        // Searching from first + 1 finds a second placeholder. If the first search failed, npos +
        // 1 wraps to 0 and the text is simply searched again.
        EXPECT_EQ(text.find("nonce=\"PRV_STYLE_NONCE\"", first + 1), std::string_view::npos);
    }
}

TEST(Assets, ScriptHashesNameEveryScriptInPathOrder) {
    std::vector<std::string> expected;
    for (const Asset& a : all_assets()) {
        if (a.path.ends_with(".js")) {
            // The quoted 'sha256-<base64>' form is how a Content-Security-Policy names an allowed
            // script, and it needs base64 where the table holds hex.
            expected.push_back("'sha256-" + hex_to_base64(a.sha256_hex) + "'");
        }
    }
    EXPECT_EQ(script_hashes(), expected);
    // Placeholder assets may hold no script at all, in which case two empty lists compare equal
    // above. Only real assets must have scripts and the icons.
    if (!assets_are_placeholder()) {
        EXPECT_FALSE(expected.empty());
        EXPECT_NE(find_asset("/favicon.ico"), nullptr);
        EXPECT_NE(find_asset("/pravolin-cube.svg"), nullptr);
    }
}

TEST(Assets, HexToBase64) {
    // The byte 0x66 splits into 011001 and 10, padded to 100000, which gives "Z", "g" and two "=".
    // An odd number of digits or a character that is not hex gives an empty string, the same
    // answer as empty input.
    static const struct {
        const char* hex;
        const char* base64;
    } cases[] = {
        {"", ""},
        {"66", "Zg=="},
        {"666f6f", "Zm9v"},
        {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
         "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"6", ""},
        {"zz", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(hex_to_base64(c.hex), c.base64);
    }
}

}  // namespace
}  // namespace prv::host
