#include "host/browser/browser_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <regex>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/events.h"
#include "support/temp_dir.h"

extern char** environ;

namespace prv::host {
namespace {

class BrowserHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> args;
        ASSERT_TRUE(m_host.prepare(args));
        ASSERT_TRUE(m_host.start_server());
        m_ui = std::thread([this] { m_host.run_ui_loop(); });
        m_port = std::to_string(m_host.port());
    }

    void TearDown() override {
        m_host.request_stop();
        m_ui.join();
        app::set_event_sink(nullptr);
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", m_host.port());
        c.set_read_timeout(10, 0);
        return c;
    }

    httplib::Headers with_token(httplib::Headers extra = {}) {
        extra.emplace("X-Pravolin-Token", m_host.token());
        return extra;
    }

    BrowserHost m_host;
    std::thread m_ui;
    std::string m_port;
};

TEST_F(BrowserHostTest, RefusesWhatLacksTheTokenHostOrOrigin) {
    const std::string token = m_host.token();
    const std::string listen = "/ipc/plugin%3Aevent%7Clisten";
    const std::string body = R"({"event":"probe"})";
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    const struct {
        const char* name;
        bool post;
        std::string path;
        httplib::Headers headers;
    } cases[] = {
        {"page without token", false, "/index.html", {}},
        {"page with wrong token", false, "/index.html?token=" + wrong, {}},
        {"page with short token", false, "/index.html?token=" + token.substr(1), {}},
        {"events without token", false, "/events", {}},
        {"call without token", true, listen, {}},
        {"call with wrong token", true, listen, {{"X-Pravolin-Token", wrong}}},
        {"call with empty token", true, listen, {{"X-Pravolin-Token", ""}}},
        {"call with wrong cookie", true, listen, {{"Cookie", "prv_session=" + wrong}}},
        {"token only in the address of a call", true, listen + "?token=" + token, {}},
        {"wrong Host", true, listen, {{"X-Pravolin-Token", token}, {"Host", "evil.example:" + m_port}}},
        {"Host on another port", true, listen, {{"X-Pravolin-Token", token}, {"Host", "127.0.0.1:1"}}},
        {"Host without port", true, listen, {{"X-Pravolin-Token", token}, {"Host", "localhost"}}},
        {"page with wrong Host", false, "/index.html?token=" + token, {{"Host", "evil.example"}}},
        {"foreign Origin", true, listen, {{"X-Pravolin-Token", token}, {"Origin", "http://evil.example"}}},
        {"Origin on another port", true, listen, {{"X-Pravolin-Token", token}, {"Origin", "http://127.0.0.1:1"}}},
        {"opaque Origin", true, listen, {{"X-Pravolin-Token", token}, {"Origin", "null"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cl = client();
        auto res = c.post ? cl.Post(c.path.c_str(), c.headers, body, "application/json")
                          : cl.Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403);
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
    // None of the refused calls reached the services.
    EXPECT_FALSE(m_host.services().has_listener("main", "probe"));
}

TEST_F(BrowserHostTest, AcceptsOurOwnOriginsAndTheSessionCookie) {
    const struct {
        const char* name;
        httplib::Headers headers;
    } cases[] = {
        {"token header", with_token()},
        {"localhost Host", with_token({{"Host", "localhost:" + m_port}})},
        {"own Origin", with_token({{"Origin", "http://127.0.0.1:" + m_port}})},
        {"localhost Origin", with_token({{"Host", "localhost:" + m_port}, {"Origin", "http://localhost:" + m_port}})},
        {"session cookie", {{"Cookie", "a=b; prv_session=" + m_host.token()}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client().Post("/ipc/plugin%3Aapp%7Cversion", c.headers, "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, R"({"ok":true,"value":"1.0.15"})");
    }
}

TEST_F(BrowserHostTest, ServesThePageUnderItsPolicyAndSetsTheSession) {
    auto res = client().Get(("/index.html?token=" + m_host.token()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string cookie = res->get_header_value("Set-Cookie");
    EXPECT_EQ(cookie, "prv_session=" + m_host.token() + "; Path=/; HttpOnly; SameSite=Strict");
    const std::string csp = res->get_header_value("Content-Security-Policy");
    std::smatch nonce;
    ASSERT_TRUE(std::regex_search(res->body, nonce, std::regex("<style nonce=\"([^\"]+)\"")));
    EXPECT_NE(csp.find("'nonce-" + nonce[1].str() + "'"), std::string::npos) << csp;
    EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src 'self'"));
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));

    auto missing = client().Get("/nope.js", with_token());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");

    auto no_route = client().Post("/elsewhere", with_token(), "{}", "application/json");
    ASSERT_TRUE(no_route);
    EXPECT_EQ(no_route->status, 404);
    EXPECT_EQ(no_route->get_header_value("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(BrowserHostTest, CommandRoundTrip) {
    const struct {
        const char* name;
        const char* path;
        const char* body;
        int status;
        const char* answer;
    } cases[] = {
        {"service", "/ipc/plugin%3Aapp%7Cversion", "{}", 200, R"({"ok":true,"value":"1.0.15"})"},
        {"service with empty body", "/ipc/plugin%3Aapp%7Cversion", "", 200, R"({"ok":true,"value":"1.0.15"})"},
        {"unknown command", "/ipc/no_such_command", "{}", 200,
         R"({"ok":false,"error":"Command no_such_command not found"})"},
        {"service not granted", "/ipc/plugin%3Awindow%7Cshow", "{}", 200,
         R"({"ok":false,"error":"Command plugin:window|show not allowed"})"},
        {"body not JSON", "/ipc/plugin%3Aapp%7Cversion", "{", 400,
         R"({"ok":false,"error":"The request body is not valid JSON"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client().Post(c.path, with_token(), c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->body, c.answer);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    }
}

TEST_F(BrowserHostTest, EventRoundTripInEmissionOrder) {
    std::mutex mutex;
    std::condition_variable changed;
    std::string received;
    bool connected = false;
    bool finished = false;

    std::thread reader([&] {
        auto cl = client();
        cl.Get("/events", with_token(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            received.append(data, size);
            connected = true;
            changed.notify_all();
            return received.find("event: image_done") == std::string::npos;
        });
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return connected; }));
    }
    ASSERT_TRUE(app::emit("hardware_profile", R"({"tier":"mid"})"));
    ASSERT_TRUE(app::emit("file-association-open", R"(["/a.jpg"])"));
    ASSERT_TRUE(app::emit("image_done", "{}"));
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished; });
    }
    reader.join();
    EXPECT_EQ(received,
              ": connected\n\n"
              "event: hardware_profile\ndata: {\"tier\":\"mid\"}\n\n"
              "event: file-association-open\ndata: [\"/a.jpg\"]\n\n"
              "event: image_done\ndata: {}\n\n");
}

TEST_F(BrowserHostTest, CloseHandShakeThroughTheEventStream) {
    auto listen = client().Post("/ipc/plugin%3Aevent%7Clisten", with_token(), R"({"event":"prv:close-requested"})",
                                "application/json");
    ASSERT_TRUE(listen);
    EXPECT_EQ(listen->status, 200);
    EXPECT_TRUE(m_host.services().has_listener("main", k_close_requested_event));
    EXPECT_TRUE(m_host.close_window("main"));
    EXPECT_TRUE(m_host.has_window("main"));  // the page decides
    auto destroy = client().Post("/ipc/plugin%3Awindow%7Cdestroy", with_token(), "{}", "application/json");
    ASSERT_TRUE(destroy);
    EXPECT_EQ(destroy->body, R"({"ok":true,"value":null})");
    EXPECT_FALSE(m_host.has_window("main"));
}

TEST(BrowserHostLimits, BodiesOverTheCapAreRefused) {
    BrowserHost host;
    host.set_body_limit(1024);
    ASSERT_TRUE(host.start_server());
    std::thread ui([&] { host.run_ui_loop(); });
    httplib::Client cl("127.0.0.1", host.port());
    httplib::Headers token = {{"X-Pravolin-Token", host.token()}};
    const std::string small = R"({"event":"small"})";
    const std::string large = R"({"event":"large","pad":")" + std::string(2048, 'x') + "\"}";
    auto ok = cl.Post("/ipc/plugin%3Aevent%7Clisten", token, small, "application/json");
    auto refused = cl.Post("/ipc/plugin%3Aevent%7Clisten", token, large, "application/json");
    host.request_stop();
    ui.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_TRUE(host.services().has_listener("main", "small"));
    EXPECT_FALSE(host.services().has_listener("main", "large"));
    EXPECT_EQ(BrowserHost::k_max_body_bytes, 512u * 1024u * 1024u);
    app::set_event_sink(nullptr);
}

TEST(BrowserHostOptions, PortAndDialogAnswers) {
    prv::testing::TempDir dir;
    const std::string answers = (dir / "answers.json").string();
    {
        FILE* f = std::fopen(answers.c_str(), "w");
        std::fputs(R"(["/photos/a.jpg"])", f);
        std::fclose(f);
    }
    static const struct {
        const char* name;
        std::vector<std::string> args;
        bool ok;
        std::vector<std::string> rest;
    } cases[] = {
        {"nothing", {}, true, {}},
        {"port and paths", {"--port", "0", "/a.jpg"}, true, {"/a.jpg"}},
        {"port with equals", {"--port=0"}, true, {}},
        {"bad port", {"--port", "x"}, false, {}},
        {"port too large", {"--port", "70000"}, false, {}},
        {"port without value", {"--port"}, false, {}},
        {"missing answers file", {"--dialog-answers", "/nonexistent.json"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserHost host;
        std::vector<std::string> args = c.args;
        EXPECT_EQ(static_cast<bool>(host.prepare(args)), c.ok);
        if (c.ok) {
            EXPECT_EQ(args, c.rest);
        }
    }
    BrowserHost host;
    std::vector<std::string> args = {"--dialog-answers", answers};
    ASSERT_TRUE(host.prepare(args));
    auto picked = host.pick_files({});
    ASSERT_TRUE(picked);
    ASSERT_EQ(picked->size(), 1u);
    EXPECT_EQ((*picked)[0].value, "/photos/a.jpg");
    EXPECT_FALSE(host.pick_folder({}));
}

TEST(BrowserHostToken, CompareAndShape) {
    EXPECT_TRUE(token_matches("abc", "abc"));
    EXPECT_FALSE(token_matches("abd", "abc"));
    EXPECT_FALSE(token_matches("ab", "abc"));
    EXPECT_FALSE(token_matches("", ""));
    const std::string a = new_launch_token();
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{64}")));
    EXPECT_NE(a, new_launch_token());
}

// The real executable: one line with the address, then serving until SIGTERM.
TEST(BrowserHostProcess, PrintsItsAddressAndEndsOnSigterm) {
    prv::testing::TempDir dir;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (dir / "data").string(),
                                         "XDG_RUNTIME_DIR=" + (dir / "run").string(), "HOME=" + dir.path().string(),
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_text) {
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    std::string program = PRV_BROWSER_HOST_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string line;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    std::smatch m;
    bool shaped = std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/index\.html\?token=([0-9a-f]{64}))"));
    EXPECT_TRUE(shaped) << line;
    if (shaped) {
        httplib::Client cl("127.0.0.1", std::stoi(m[1].str()));
        auto res = cl.Get(("/index.html?token=" + m[2].str()).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    ::kill(pid, SIGTERM);
    std::string rest;
    while (::read(out[0], &c, 1) == 1) {
        rest += c;
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace prv::host
