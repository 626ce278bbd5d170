/*
 * Exercises the browser host over real HTTP on the loopback address and checks both the answers
 * and the state they leave behind. The fixture runs the host's UI loop on a second thread, so a
 * test body can act as the page's client and still ask m_host directly about listeners, windows
 * and dialogs. Tests that serve from a host of their own follow the same order: start the server,
 * run the loop on a thread, request the stop, then join. The process test near the end spawns the
 * built executable instead and learns port and token from the line it prints.
 */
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

// Google Test builds a new fixture object for each TEST_F, so listeners, windows and scripted
// dialog answers never carry over from one test to the next.
class BrowserHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<std::string> args;
        ASSERT_TRUE(m_host.prepare(args));
        ASSERT_TRUE(m_host.start_server());
        // run_ui_loop holds its thread until request_stop, so it can't run on the thread that
        // executes the test body.
        m_ui = std::thread([this] { m_host.run_ui_loop(); });
        // Read after start_server, because the tests build their Host, Origin and cookie values
        // from the port the server really has.
        m_port = std::to_string(m_host.port());
    }

    void TearDown() override {
        // The stop must come before the join, or the join would wait for a loop that nothing ends.
        m_host.request_stop();
        m_ui.join();
        // The sink behind app::emit is global and outlives the fixture. Clearing it keeps a later
        // emit from reaching a host that is already destroyed.
        app::set_event_sink(nullptr);
    }

    // Each call gives a new client, so no connection is shared between requests or threads. The
    // ten second read timeout turns a handler that never answers into an empty result, which the
    // tests assert on, instead of a hung run.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", m_host.port());
        c.set_read_timeout(10, 0);
        return c;
    }

    // Headers is a multimap and extra is a copy, so the token is added beside the caller's Host,
    // Origin or Cookie entries without replacing them.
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
    // The command name is percent-encoded in the path: %3A is the colon and %7C the bar, so this
    // calls plugin:event|listen.
    const std::string listen = "/ipc/plugin%3Aevent%7Clisten";
    const std::string body = R"({"event":"probe"})";
    std::string wrong = token;
    // Changes just the first character, so the length still fits and only a comparison of the
    // contents can refuse it. Choosing between 'a' and 'b' guarantees a difference whatever the
    // token starts with.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // A row without a status expects 403; the two rows with a doubled Host header expect 400, even
    // when both values are acceptable alone. From "wrong Host" on, every row carries the correct
    // token in a header, a cookie or the page address, so the refusal must come from Host, Origin
    // or Sec-Fetch-Site. "Token only in the address of a call" shows that the query token, which
    // does open the page, is not accepted for a command.
    const struct {
        const char* name;
        bool post;
        std::string path;
        httplib::Headers headers;
        int status = 403;
    } cases[] = {
        {"page without token", false, "/index.html", {}},
        {"page with wrong token", false, "/index.html?token=" + wrong, {}},
        {"page with short token", false, "/index.html?token=" + token.substr(1), {}},
        {"events without token", false, "/events", {}},
        {"call without token", true, listen, {}},
        {"call with wrong token", true, listen, {{"X-Pravolin-Token", wrong}}},
        {"call with empty token", true, listen, {{"X-Pravolin-Token", ""}}},
        {"call with wrong cookie", true, listen, {{"Cookie", session_cookie_name(m_host.port()) + "=" + wrong}}},
        {"call with the cookie of another port", true, listen, {{"Cookie", "prv_session_1=" + token}}},
        {"token only in the address of a call", true, listen + "?token=" + token, {}},
        {"wrong Host", true, listen, {{"X-Pravolin-Token", token}, {"Host", "evil.example:" + m_port}}},
        {"Host on another port", true, listen, {{"X-Pravolin-Token", token}, {"Host", "127.0.0.1:1"}}},
        {"Host without port", true, listen, {{"X-Pravolin-Token", token}, {"Host", "localhost"}}},
        {"page with wrong Host", false, "/index.html?token=" + token, {{"Host", "evil.example"}}},
        {"foreign Origin", true, listen, {{"X-Pravolin-Token", token}, {"Origin", "http://evil.example"}}},
        {"Origin on another port", true, listen, {{"X-Pravolin-Token", token}, {"Origin", "http://127.0.0.1:1"}}},
        {"opaque Origin", true, listen, {{"X-Pravolin-Token", token}, {"Origin", "null"}}},
        {"read from another port's page", false, "/__test/record",
         {{"X-Pravolin-Token", token}, {"Origin", "http://127.0.0.1:1"}}},
        {"page framed by another port's page", false, "/index.html",
         {{"Cookie", session_cookie_name(m_host.port()) + "=" + token}, {"Sec-Fetch-Site", "same-site"}}},
        {"events for another site", false, "/events",
         {{"Cookie", session_cookie_name(m_host.port()) + "=" + token}, {"Sec-Fetch-Site", "cross-site"}}},
        {"two Host headers", true, listen,
         {{"X-Pravolin-Token", token}, {"Host", "127.0.0.1:" + m_port}, {"Host", "evil.example"}}, 400},
        {"two Host headers, both ours", true, listen,
         {{"X-Pravolin-Token", token}, {"Host", "127.0.0.1:" + m_port}, {"Host", "localhost:" + m_port}}, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto cl = client();
        // Each POST carries a body that would register the "probe" listener if it got through,
        // which the check after the loop relies on.
        auto res = c.post ? cl.Post(c.path.c_str(), c.headers, body, "application/json")
                          : cl.Get(c.path.c_str(), c.headers);
        // The result is empty when no response arrived at all, so it is asserted before being
        // dereferenced.
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // Without this header a browser won't let a script from another origin read the answer,
        // and refusals must not grant that either.
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
    // None of the refused calls reached the services.
    EXPECT_FALSE(m_host.services().has_listener("main", "probe"));
}

// A page of another local port, whose requests carry our session cookie
// (cookies are not bound to ports), cannot reload the main page's state.
TEST_F(BrowserHostTest, AnotherPortsPageLeavesTheListenersAlone) {
    // Registers a listener first, so that there is state a page load could wipe.
    auto listen = client().Post("/ipc/plugin%3Aevent%7Clisten", with_token(), R"({"event":"probe"})",
                                "application/json");
    ASSERT_TRUE(listen);
    ASSERT_EQ(listen->status, 200);
    const std::string cookie = session_cookie_name(m_host.port()) + "=" + m_host.token();
    // The cookie is valid here; only the same-site value, which a browser sends for another port
    // of the same host, leads to the 403.
    auto framed = client().Get("/index.html", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-site"}});
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->status, 403);
    EXPECT_TRUE(m_host.services().has_listener("main", "probe"));
    // The same request marked same-origin is served, and loading the page drops the main window's
    // listeners. This proves that the check before it could have failed.
    auto reloaded = client().Get("/index.html", {{"Cookie", cookie}, {"Sec-Fetch-Site", "same-origin"}});
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->status, 200);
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
        {"session cookie", {{"Cookie", "a=b; prv_session_" + m_port + "=" + m_host.token()}}},
        {"fetch from our own page", with_token({{"Sec-Fetch-Site", "same-origin"}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client().Post("/ipc/plugin%3Aapp%7Cversion", c.headers, "{}", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        // The version is written out here and again in CommandRoundTrip, so both places change
        // together when the command's answer does.
        EXPECT_EQ(res->body, R"({"ok":true,"value":"1.0.15"})");
    }
}

TEST_F(BrowserHostTest, ServesThePageUnderItsPolicyAndSetsTheSession) {
    auto res = client().Get(("/index.html?token=" + m_host.token()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    const std::string cookie = res->get_header_value("Set-Cookie");
    // The port is part of the cookie name because browsers share cookies between ports of one
    // host; two running hosts would otherwise overwrite each other's session. HttpOnly hides the
    // token from page scripts, and SameSite=Strict keeps it off requests from other sites.
    EXPECT_EQ(cookie, "prv_session_" + m_port + "=" + m_host.token() + "; Path=/; HttpOnly; SameSite=Strict");
    const std::string csp = res->get_header_value("Content-Security-Policy");
    std::smatch nonce;
    // The nonce is taken from the served page and then looked up in the policy header, since a
    // browser drops an inline style whose nonce the policy doesn't name. The match holds iterators
    // into res->body, so res must stay alive while nonce is used.
    ASSERT_TRUE(std::regex_search(res->body, nonce, std::regex("<style nonce=\"([^\"]+)\"")));
    EXPECT_NE(csp.find("'nonce-" + nonce[1].str() + "'"), std::string::npos) << csp;
    // Only the start of the policy is pinned; the rest may vary, as the nonce is in there too.
    EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src 'self'"));
    EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));

    // Sent with a valid token, so the 404 is about the missing file and not about access. An
    // unknown route below gets the same status and content type.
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
    // A command that is unknown or not granted still answers 200 and reports the failure through
    // "ok":false. Only a body that can't be parsed gives 400, and an empty body counts as an empty
    // argument object.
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
        // Compares the whole text, so key order and spacing of the answer are fixed as well.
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

    // The streaming Get blocks until the stream ends, so it needs its own thread while the test
    // thread emits. The mutex guards received, connected and finished, which both threads use.
    std::thread reader([&] {
        auto cl = client();
        cl.Get("/events", with_token(), [&](const char* data, std::size_t size) {
            std::lock_guard lock(mutex);
            received.append(data, size);
            connected = true;
            changed.notify_all();
            // Returning false makes httplib cancel the request, which is how this endless stream
            // ends. The search covers everything received so far, so a marker split over two
            // chunks is still found.
            return received.find("event: image_done") == std::string::npos;
        });
        std::lock_guard lock(mutex);
        // Set after Get returns for whatever reason, so a dropped connection also wakes the
        // waiting test.
        finished = true;
        changed.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        // A stream receives only what is delivered after it subscribed. Waiting for the first
        // bytes, the ": connected" comment, keeps the events below from being emitted too early
        // and lost.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return connected; }));
    }
    ASSERT_TRUE(app::emit("hardware_profile", R"({"tier":"mid"})"));
    ASSERT_TRUE(app::emit("file-association-open", R"(["/a.jpg"])"));
    // Must be emitted last, because the reader stops at this event's name.
    ASSERT_TRUE(app::emit("image_done", "{}"));
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished; });
    }
    reader.join();
    // The reader has been joined, so received can be read without the lock. Chunks were appended
    // as they came, so the comparison doesn't depend on how the server split them.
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
    // The request spells the event name out while this uses the constant, so the two are held to
    // the same text.
    EXPECT_TRUE(m_host.services().has_listener("main", k_close_requested_event));
    // With a listener registered, close_window only passes the request on and the window stays. It
    // goes when the page calls destroy; without a listener it goes at once, as the test hooks case
    // shows.
    EXPECT_TRUE(m_host.close_window("main"));
    EXPECT_TRUE(m_host.has_window("main"));  // the page decides
    auto destroy = client().Post("/ipc/plugin%3Awindow%7Cdestroy", with_token(), "{}", "application/json");
    ASSERT_TRUE(destroy);
    EXPECT_EQ(destroy->body, R"({"ok":true,"value":null})");
    EXPECT_FALSE(m_host.has_window("main"));
}

// Every dialog call the front end makes, answered from the script in order;
// a message takes no answer, and a dialog with no answer left is cancelled.
TEST_F(BrowserHostTest, DialogsAnswerFromTheScript) {
    // Ten answers serve the first eleven cases, since the message takes none: "ask closed" uses up
    // the final null, and the last three cases find the queue empty.
    auto answers = DialogScript::parse(R"([
        ["/photos/a.jpg", "/photos/b.png"],
        "/photos/c.webp",
        null,
        "/exports",
        "/exports/a_compressed.webp",
        {"url": "file:///home/u/My%20Photos/x.jpg"},
        {"url": "https://example.org/x.jpg"},
        true,
        false,
        null
    ])");
    ASSERT_TRUE(answers) << answers.error().message;
    m_host.dialogs().set_answers(std::move(*answers));
    const std::string images = R"("filters":[{"name":"Images","extensions":["jpg","png"]}])";
    // The request's "multiple" flag decides the shape of the value: a list when set, even for one
    // file, and a single string otherwise. A file URL becomes a decoded path, so My%20Photos turns
    // into My Photos, while any other URL fails the command.
    static const struct {
        const char* name;
        const char* command;
        std::string body;
        const char* answer;
    } cases[] = {
        {"several files", "plugin%3Adialog%7Copen", "{\"multiple\":true," + images + "}",
         R"({"ok":true,"value":["/photos/a.jpg","/photos/b.png"]})"},
        {"one file", "plugin%3Adialog%7Copen", "{" + images + "}", R"({"ok":true,"value":"/photos/c.webp"})"},
        {"cancelled folder", "plugin%3Adialog%7Copen", R"({"directory":true})", R"({"ok":true,"value":null})"},
        {"folder", "plugin%3Adialog%7Copen", R"({"directory":true})", R"({"ok":true,"value":"/exports"})"},
        {"save", "plugin%3Adialog%7Csave", R"({"defaultPath":"/exports/a_compressed.webp"})",
         R"({"ok":true,"value":"/exports/a_compressed.webp"})"},
        {"file URL", "plugin%3Adialog%7Copen", R"({"multiple":true})",
         R"({"ok":true,"value":["/home/u/My Photos/x.jpg"]})"},
        {"other URL", "plugin%3Adialog%7Copen", "{}", R"({"ok":false,"error":"URL is not a valid path"})"},
        {"message", "plugin%3Adialog%7Cmessage", R"({"message":"You're on the latest version of Pravolin.",)"
                                                  R"("title":"Up to Date","kind":"info","okLabel":"OK"})",
         R"({"ok":true,"value":null})"},
        {"ask yes", "plugin%3Adialog%7Cask", R"({"message":"Install?","okLabel":"Update Now","cancelLabel":"Later"})",
         R"({"ok":true,"value":true})"},
        {"ask no", "plugin%3Adialog%7Cask", R"({"message":"Install?"})", R"({"ok":true,"value":false})"},
        {"ask closed", "plugin%3Adialog%7Cask", R"({"message":"Install?"})", R"({"ok":true,"value":false})"},
        {"nothing scripted: open", "plugin%3Adialog%7Copen", "{}", R"({"ok":true,"value":null})"},
        {"nothing scripted: save", "plugin%3Adialog%7Csave", "{}", R"({"ok":true,"value":null})"},
        {"nothing scripted: ask", "plugin%3Adialog%7Cask", R"({"message":"Go?"})", R"({"ok":true,"value":false})"},
    };
    // The cases share one queue of answers, so their order matters: adding, removing or moving one
    // shifts the answers of those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = client().Post((std::string("/ipc/") + c.command).c_str(), with_token(), c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, c.answer);
    }
    const nlohmann::json shown = m_host.dialogs().shown();
    // Every dialog is recorded once, including the message, the cancelled ones and those without
    // an answer, so shown[i] belongs to cases[i]. The size is asserted first because operator[] on
    // a const json must not be given an index that doesn't exist.
    ASSERT_EQ(shown.size(), std::size(cases));
    EXPECT_EQ(shown[0]["kind"], "files");
    EXPECT_EQ(shown[0]["filters"][0]["extensions"], nlohmann::json({"jpg", "png"}));
    EXPECT_EQ(shown[2]["kind"], "folder");
    EXPECT_EQ(shown[4]["defaultPath"], "/exports/a_compressed.webp");
    EXPECT_EQ(shown[7]["kind"], "message");
    EXPECT_EQ(shown[7]["title"], "Up to Date");
    EXPECT_EQ(shown[8]["kind"], "ask");
    EXPECT_EQ(shown[8]["okLabel"], "Update Now");
    EXPECT_EQ(shown[8]["cancelLabel"], "Later");
    // Case 9 sent no labels, so the record shows the defaults the host filled in.
    EXPECT_EQ(shown[9]["okLabel"], "Yes");
    EXPECT_EQ(shown[9]["cancelLabel"], "No");
}

TEST_F(BrowserHostTest, TestHooksFireTheCloseRequestAndReadTheRecord) {
    // The hooks are off unless asked for.
    auto off = client().Post("/__test/close-request", with_token(), "", "text/plain");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->status, 404);

    // A second host with the option set runs beside the fixture's own, which keeps its hooks off.
    BrowserHost host;
    std::vector<std::string> args = {"--test-hooks"};
    ASSERT_TRUE(host.prepare(args));
    ASSERT_TRUE(host.start_server());
    std::thread ui([&] { host.run_ui_loop(); });
    httplib::Client cl("127.0.0.1", host.port());
    cl.set_read_timeout(10, 0);
    httplib::Headers token = {{"X-Pravolin-Token", host.token()}};
    // Turns a failed request into the text "no answer", so it shows up as an ordinary mismatch
    // instead of dereferencing an empty result.
    auto post = [&](const char* path, const std::string& body) {
        auto res = cl.Post(path, token, body, "application/json");
        return res ? res->body : std::string("no answer");
    };

    EXPECT_EQ(post("/__test/close-request", ""), R"({"ok":true,"value":null})");  // no listener: destroyed
    EXPECT_FALSE(host.has_window("main"));
    auto page = cl.Get(("/index.html?token=" + host.token()).c_str());  // a fresh page is the window again
    ASSERT_TRUE(page);
    EXPECT_TRUE(host.has_window("main"));
    // Sixteen characters reach into the key "value", so success is checked while the value listen
    // returns is left open.
    EXPECT_EQ(post("/ipc/plugin%3Aevent%7Clisten", R"({"event":"prv:close-requested"})").substr(0, 16),
              R"({"ok":true,"valu)");
    EXPECT_EQ(post("/__test/close-request", ""), R"({"ok":true,"value":null})");
    EXPECT_TRUE(host.has_window("main"));  // the page listens: it decides

    const std::string& site = opener_allow_list()[1].pattern;
    const std::string privacy = site.substr(0, site.size() - 3) + "/privacy";
    EXPECT_EQ(post("/ipc/plugin%3Aopener%7Copen_url", nlohmann::json({{"url", privacy}}).dump()),
              R"({"ok":true,"value":null})");
    EXPECT_EQ(post("/ipc/plugin%3Aopener%7Copen_url", R"({"url":"mailto:a@b.c"})"),
              R"({"ok":false,"error":"Not allowed to open this address: mailto:a@b.c"})");
    // With this host a restart is only counted: it goes on answering, and the record below shows
    // one.
    EXPECT_EQ(post("/ipc/plugin%3Aprocess%7Crestart", "{}"), R"({"ok":true,"value":null})");
    EXPECT_EQ(post("/__test/dialog-answers", R"([true])"), R"({"ok":true,"value":null})");
    // Twelve characters cover the failure flag without the error text. The rejected script leaves
    // the queue alone, as the question below still gets the true set just before.
    EXPECT_EQ(post("/__test/dialog-answers", R"([1])").substr(0, 12), R"({"ok":false,)");
    EXPECT_EQ(post("/ipc/plugin%3Adialog%7Cask", R"({"message":"Go?"})"), R"({"ok":true,"value":true})");

    auto record = cl.Get("/__test/record", token);
    ASSERT_TRUE(record);
    auto doc = nlohmann::json::parse(record->body);
    // Only the permitted address is recorded, not the refused mailto one. json::array is spelled
    // out because a single value in braces can, depending on the compiler, become the string
    // itself instead of a list.
    EXPECT_EQ(doc["opened"], nlohmann::json::array({privacy}));
    EXPECT_EQ(doc["restarts"], 1);
    EXPECT_EQ(doc["mainWindow"], "open");
    ASSERT_EQ(doc["dialogs"].size(), 1u);
    EXPECT_EQ(doc["dialogs"][0]["message"], "Go?");

    // The hooks answer only with the token, like every other route.
    auto anonymous = httplib::Client("127.0.0.1", host.port()).Get("/__test/record");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 403);
    // TearDown looks after the fixture's host only, so this one is stopped and joined here.
    host.request_stop();
    ui.join();
}

TEST(BrowserHostLimits, BodiesOverTheCapAreRefused) {
    BrowserHost host;
    // Set before the server starts, so the limit already applies to the first request.
    host.set_body_limit(1024);
    ASSERT_TRUE(host.start_server());
    std::thread ui([&] { host.run_ui_loop(); });
    httplib::Client cl("127.0.0.1", host.port());
    httplib::Headers token = {{"X-Pravolin-Token", host.token()}};
    const std::string small = R"({"event":"small"})";
    // The body is valid JSON with 2048 characters of padding against a limit of 1024, so only its
    // size can be the reason for a refusal.
    const std::string large = R"({"event":"large","pad":")" + std::string(2048, 'x') + "\"}";
    auto ok = cl.Post("/ipc/plugin%3Aevent%7Clisten", token, small, "application/json");
    auto refused = cl.Post("/ipc/plugin%3Aevent%7Clisten", token, large, "application/json");
    // Stops and joins before the assertions: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole process.
    host.request_stop();
    ui.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 413);
    EXPECT_TRUE(host.services().has_listener("main", "small"));
    EXPECT_FALSE(host.services().has_listener("main", "large"));
    // The cap has to lie between two bounds. The lower is four bytes for every three of 200 MiB,
    // the ratio by which base64 grows data: 209715200 / 3 is 69905066, times 4 is 279620264. The
    // upper is 300 MiB, or 314572800, and is itself excluded.
    EXPECT_GE(BrowserHost::k_max_photo_body_bytes, 4 * ((200u << 20) / 3));
    EXPECT_LT(BrowserHost::k_max_photo_body_bytes, 300u << 20);
    // There is no fixture here to clear the global sink, and the host is about to be destroyed.
    app::set_event_sink(nullptr);
}

TEST(BrowserHostOptions, PortAndDialogAnswers) {
    prv::testing::TempDir dir;
    const std::string answers = (dir / "answers.json").string();
    {
        // Closed before prepare reads the file, so that the buffered text is on disk by then.
        FILE* f = std::fopen(answers.c_str(), "w");
        std::fputs(R"(["/photos/a.jpg"])", f);
        std::fclose(f);
    }
    // prepare takes its own options out of the list and leaves the rest, so "--port 0 /a.jpg"
    // comes back as just "/a.jpg". 70000 fails because a port ends at 65535.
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
        // prepare edits the list in place, so it gets a copy of the constant row. After a failure
        // the list's contents are not checked.
        std::vector<std::string> args = c.args;
        EXPECT_EQ(static_cast<bool>(host.prepare(args)), c.ok);
        if (c.ok) {
            EXPECT_EQ(args, c.rest);
        }
    }
    BrowserHost host;
    std::vector<std::string> args = {"--dialog-answers", answers};
    ASSERT_TRUE(host.prepare(args));
    // Answers come from the file without a running server. This call takes the only one, so the
    // folder picker below finds nothing and counts as cancelled.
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
    // Two empty strings are equal but still don't match, so an absent token can never pass against
    // an unset one.
    EXPECT_FALSE(token_matches("", ""));
    const std::string a = new_launch_token();
    // regex_match must cover the whole string: exactly 64 lower-case hex digits, which is 256
    // bits.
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
    // The child's standard output becomes the pipe's write end, and its copy of the read end is
    // closed.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // This is the child's complete environment, not an addition to ours. Pointing the home, data
    // and runtime directories into the temporary directory keeps the run away from the user's real
    // files.
    std::vector<std::string> env_text = {"XDG_DATA_HOME=" + (dir / "data").string(),
                                         "XDG_RUNTIME_DIR=" + (dir / "run").string(), "HOME=" + dir.path().string(),
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : env_text) {
        // The pointers refer into the strings of env_text, which therefore must not change or go
        // away before the spawn. The list has to end with a null pointer.
        env.push_back(e.data());
    }
    env.push_back(nullptr);
    std::string program = PRV_BROWSER_HOST_PATH;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so zero means success.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);

    std::string line;
    char c = 0;
    // Reads byte by byte so that nothing past the newline is swallowed; later output is collected
    // in rest. The loop also ends if the child exits without printing a line.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    std::smatch m;
    bool shaped = std::regex_match(line, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/index\.html\?token=([0-9a-f]{64}))"));
    EXPECT_TRUE(shaped) << line;
    // A malformed line only skips the request; the child is still stopped and waited for below.
    if (shaped) {
        httplib::Client cl("127.0.0.1", std::stoi(m[1].str()));
        auto res = cl.Get(("/index.html?token=" + m[2].str()).c_str());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    ::kill(pid, SIGTERM);
    std::string rest;
    // End of file comes once every write end is closed. The parent closed its copy right after the
    // spawn and the child's goes when it exits; a copy left open here would block this loop for
    // good.
    while (::read(out[0], &c, 1) == 1) {
        rest += c;
    }
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a normal exit from death by signal, so a SIGTERM that the program didn't handle would
    // fail here.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace prv::host
