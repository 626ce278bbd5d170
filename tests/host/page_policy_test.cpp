#include "host/common/page_policy.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "host/common/assets.h"

namespace prv::host {
namespace {

TEST(PagePolicy, PolicyText) {
    const std::vector<std::string> hashes = {"'sha256-AAA='", "'sha256-BBB='"};
    static const struct {
        const char* name;
        PolicyOrigins origins;
        const char* nonce;
        const char* expected;
    } cases[] = {
        {"plain, no nonce", {}, "",
         "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self'; "
         "img-src 'self' data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'"},
        {"with nonce", {}, "abc",
         "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' "
         "'nonce-abc'; img-src 'self' data: blob:; connect-src 'self'; base-uri 'none'; form-action 'none'"},
        {"error-report origin", {{}, {}, "https://ingest.example.org"}, "",
         "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self'; "
         "img-src 'self' data: blob:; connect-src 'self' https://ingest.example.org; base-uri 'none'; form-action 'none'"},
        {"bridge and asset origins", {{"ipc:"}, {"asset:"}, ""}, "n",
         "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' "
         "'nonce-n'; img-src 'self' asset: data: blob:; connect-src 'self' ipc:; base-uri 'none'; form-action 'none'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(content_security_policy(c.origins, hashes, c.nonce), c.expected);
    }
}

TEST(PagePolicy, BuildOriginsHaveNoForeignBridgeByDefault) {
    PolicyOrigins origins = build_policy_origins();
    EXPECT_TRUE(origins.bridge.empty());
    EXPECT_TRUE(origins.asset.empty());
    EXPECT_EQ(origins.error_report, "");
}

TEST(PagePolicy, NoncesAreFreshBase64Of128Bits) {
    const std::regex base64(R"([A-Za-z0-9+/]{22}==)");
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        std::string nonce = new_style_nonce();
        EXPECT_TRUE(std::regex_match(nonce, base64)) << nonce;
        EXPECT_TRUE(seen.insert(nonce).second);
    }
}

TEST(PagePolicy, PagesGetAFreshNonceInBodyAndPolicy) {
    for (const char* path : {"/index.html", "/splash.html", "/"}) {
        SCOPED_TRACE(path);
        AssetResponse first = serve_asset(path, build_policy_origins());
        AssetResponse second = serve_asset(path, build_policy_origins());
        ASSERT_EQ(first.status, 200);
        EXPECT_EQ(first.content_type, "text/html; charset=utf-8");
        ASSERT_FALSE(first.style_nonce.empty());
        EXPECT_NE(first.style_nonce, second.style_nonce);
        EXPECT_EQ(first.body.find(k_style_nonce_placeholder), std::string::npos);
        EXPECT_NE(first.body.find("<style nonce=\"" + first.style_nonce + "\""), std::string::npos);
        EXPECT_NE(first.content_security_policy.find("'nonce-" + first.style_nonce + "'"), std::string::npos);
        for (const std::string& hash : script_hashes()) {
            EXPECT_NE(first.content_security_policy.find(hash), std::string::npos) << hash;
        }
    }
}

TEST(PagePolicy, OtherFilesAndUnknownPaths) {
    std::vector<Asset> assets = all_assets();
    for (const Asset& a : assets) {
        if (a.mime_type.starts_with("text/html")) {
            continue;
        }
        SCOPED_TRACE(std::string(a.path));
        AssetResponse r = serve_asset(a.path, build_policy_origins());
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.content_type, a.mime_type);
        EXPECT_EQ(r.body.size(), a.bytes.size());
        EXPECT_TRUE(r.style_nonce.empty());
        EXPECT_EQ(r.content_security_policy.find("'nonce-"), std::string::npos);
    }
    for (const char* path : {"/missing.html", "/assets/", "/index.htm", "/fonts/x.woff2"}) {
        SCOPED_TRACE(path);
        AssetResponse r = serve_asset(path, build_policy_origins());
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
        EXPECT_FALSE(r.content_security_policy.empty());
    }
}

}  // namespace
}  // namespace prv::host
