#include "host/browser/request_gate.h"

#include <gtest/gtest.h>

namespace prv::host {
namespace {

TEST(RequestGate, DecidesFromTheHeadAlone) {
    const std::string token(64, 'a');
    GateConfig config;
    config.port = 4567;
    config.token = token;
    config.photo_body_limit = 1000;
    config.small_body_limit = 100;
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const Headers ok = {{"Host", "127.0.0.1:4567"}, {"X-Pravolin-Token", token}};
    auto with = [&](Headers extra) {
        Headers h = ok;
        h.insert(h.end(), extra.begin(), extra.end());
        return h;
    };
    const std::string cookie = "prv_session_4567=" + token;
    const struct {
        const char* name;
        std::string method;
        std::string target;
        Headers headers;
        int status;
        bool set_cookie;
    } cases[] = {
        {"token header", "POST", "/ipc/get_presets", ok, 0, false},
        {"header names in any case", "POST", "/ipc/get_presets", {{"host", "localhost:4567"}, {"x-pravolin-token", token}}, 0, false},
        {"no Host", "POST", "/ipc/get_presets", {{"X-Pravolin-Token", token}}, 403, false},
        {"two Host headers", "POST", "/ipc/get_presets", with({{"Host", "127.0.0.1:4567"}}), 400, false},
        {"page by address token", "GET", "/index.html?x=1&token=" + token, {{"Host", "127.0.0.1:4567"}}, 0, true},
        {"page by address token and cookie", "GET", "/index.html?token=" + token,
         {{"Host", "127.0.0.1:4567"}, {"Cookie", cookie}}, 0, false},
        {"address token on a POST", "POST", "/ipc/get_presets?token=" + token, {{"Host", "127.0.0.1:4567"}}, 403, false},
        {"cookie", "GET", "/events", {{"Host", "127.0.0.1:4567"}, {"Cookie", "x=1; " + cookie}}, 0, false},
        {"cookie of another port", "GET", "/events", {{"Host", "127.0.0.1:4567"}, {"Cookie", "prv_session_4568=" + token}},
         403, false},
        {"own Origin on a GET", "GET", "/events", with({{"Origin", "http://localhost:4567"}}), 0, false},
        {"foreign Origin on a GET", "GET", "/events", with({{"Origin", "http://127.0.0.1:4568"}}), 403, false},
        {"second Origin foreign", "POST", "/ipc/get_presets",
         with({{"Origin", "http://127.0.0.1:4567"}, {"Origin", "http://evil.example"}}), 403, false},
        {"typed address", "GET", "/index.html", with({{"Sec-Fetch-Site", "none"}}), 0, false},
        {"same-site frame", "GET", "/index.html", with({{"Sec-Fetch-Site", "same-site"}}), 403, false},
        {"cross-site", "GET", "/app.js", with({{"Sec-Fetch-Site", "cross-site"}}), 403, false},
        {"small body", "POST", "/ipc/save_settings", with({{"Content-Length", "100"}}), 0, false},
        {"small command over its cap", "POST", "/ipc/save_settings", with({{"Content-Length", "101"}}), 413, false},
        {"photo command within its cap", "POST", "/ipc/handle_images", with({{"Content-Length", "1000"}}), 0, false},
        {"photo command spelt with escapes", "POST", "/ipc/handle%5Fimages", with({{"Content-Length", "1000"}}), 0, false},
        {"photo command over its cap", "POST", "/ipc/preflight_image_data", with({{"Content-Length", "1001"}}), 413, false},
        {"service over the small cap", "POST", "/ipc/plugin%3Astore%7Cset", with({{"Content-Length", "101"}}), 413, false},
        {"length beyond 64 bits", "POST", "/ipc/handle_images", with({{"Content-Length", "99999999999999999999999"}}),
         413, false},
        {"length not a number", "POST", "/ipc/get_presets", with({{"Content-Length", "12x"}}), 400, false},
        {"two lengths", "POST", "/ipc/get_presets", with({{"Content-Length", "1"}, {"Content-Length", "1"}}), 400, false},
        {"refused before the length is looked at", "POST", "/ipc/get_presets",
         {{"Host", "127.0.0.1:4567"}, {"Content-Length", "999999"}}, 403, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GateVerdict verdict = check_request({c.method, c.target, c.headers}, config);
        EXPECT_EQ(verdict.status, c.status);
        EXPECT_EQ(verdict.set_session_cookie, c.set_cookie);
    }
}

TEST(RequestGate, CommandNamesAndCookies) {
    EXPECT_EQ(command_of("/ipc/plugin%3Aapp%7Cversion?x"), "plugin:app|version");
    EXPECT_EQ(command_of("/ipc/"), std::nullopt);
    EXPECT_EQ(command_of("/index.html"), std::nullopt);
    EXPECT_EQ(session_cookie(80, "t"), "prv_session_80=t; Path=/; HttpOnly; SameSite=Strict");
}

}  // namespace
}  // namespace prv::host
