/*
 * Runs the advisor's client functions against small HTTP servers on the loopback address and
 * checks their answers and error texts. A fake model server gives scripted replies on two routes
 * and records the requests it receives; other helpers provide a port with no listener and an
 * answer that stops partway. get_moondream_advice probes /api/tags before it posts to
 * /api/generate, so a test that expects real advice needs both routes to answer. Replies are set
 * before the client call, because a handler copies its reply when the request comes in.
 */
#include "advisor/advisor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "support/held_answer_server.h"
#include "support/loopback_server.h"

namespace prv::advisor {
namespace {

using namespace std::chrono_literals;

// A fake local model server: what "/api/tags" and "/api/generate" answer,
// and what it was sent.
class FakeModelServer {
public:
    // The defaults make an immediate success with an empty body, so a test names only the fields
    // it cares about.
    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };

    // The handlers refer to the reply members themselves, so a reply set after the start is used
    // by the next request. Routes are registered before the server starts to listen.
    FakeModelServer() {
        m_server.server().Get("/api/tags", [this](const httplib::Request& req, httplib::Response& res) {
            answer(m_tags, req, res);
        });
        m_server.server().Post("/api/generate", [this](const httplib::Request& req, httplib::Response& res) {
            answer(m_generate, req, res);
        });
        m_server.start();
    }
    // The flag is set and the waiting handlers are woken before the stop. Otherwise a handler
    // could sit out its delay, up to 10 seconds in the probe test, and hold up the end of the
    // test.
    ~FakeModelServer() {
        {
            // Changing the flag under the mutex means a handler cannot miss the wake-up between
            // testing the flag and going to sleep.
            std::lock_guard lock(m_mutex);
            m_closing = true;
        }
        m_closing_changed.notify_all();
        m_server.stop();
    }

    ServerOptions options() const {
        ServerOptions options;
        options.base_url = "http://127.0.0.1:" + std::to_string(m_server.port());
        return options;
    }

    void tags(Reply reply) { set(m_tags, std::move(reply)); }
    void generate(Reply reply) { set(m_generate, std::move(reply)); }

    struct Seen {
        std::string method;
        std::string path;
        std::string content_type;
        std::string body;
    };
    // Returns a copy, so a test can walk through the requests without holding the lock.
    std::vector<Seen> seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    void set(Reply& slot, Reply reply) {
        std::lock_guard lock(m_mutex);
        slot = std::move(reply);
    }

    // `slot` refers to a guarded member, so it is read only once the lock is held. The request is
    // recorded before the delay and therefore shows up in seen() even if the client gives up
    // waiting.
    void answer(const Reply& slot, const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(m_mutex);
        m_seen.push_back({req.method, req.path, req.get_header_value("Content-Type"), req.body});
        // Copied because the wait below releases the mutex, and a test may replace the slot
        // meanwhile.
        const Reply reply = slot;
        // A slow server, cut short when the test ends.
        m_closing_changed.wait_for(lock, reply.delay, [this] { return m_closing; });
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
    }

    // Members are destroyed in reverse order, so the mutex and the condition variable go before
    // the server. That is why the destructor stops the server itself, while its handlers can still
    // use them.
    prv::testing::LoopbackServer<> m_server;
    std::mutex m_mutex;
    std::condition_variable m_closing_changed;
    bool m_closing = false;           // guarded by m_mutex
    Reply m_tags;                     // guarded by m_mutex
    Reply m_generate;                 // guarded by m_mutex
    std::vector<Seen> m_seen;         // guarded by m_mutex
};

// The address of a port where nothing listens any more.
ServerOptions no_server() {
    // Starting a server and stopping it again yields a port number that was free a moment ago, so
    // a connection to it should be refused.
    prv::testing::LoopbackServer<> gone;
    const int port = gone.start();
    gone.stop();
    ServerOptions options;
    options.base_url = "http://127.0.0.1:" + std::to_string(port);
    return options;
}

TEST(Advisor, WithoutAServerTheProbeFailsAndTheAdviceIsTheOfflineText) {
    const ServerOptions server = no_server();
    EXPECT_FALSE(check_ollama(server));
    // The advice call still succeeds, with a fixed text, when the probe finds no server;
    // list_models reports an error in the same situation.
    auto advice = get_moondream_advice("aGVsbG8=", server);
    ASSERT_TRUE(advice);
    EXPECT_EQ(*advice, "AI advisor offline. Start Ollama to get compression tips.");
    auto models = list_models(server);
    ASSERT_FALSE(models);
    // Only the beginning is compared, since the rest describes the connection failure in the
    // client's own words.
    EXPECT_TRUE(models.error().message.starts_with("Request to " + server.base_url + "/api/tags failed: "))
        << models.error().message;
}

TEST(Advisor, AServerThatAnswersAnErrorStatus) {
    FakeModelServer fake;
    // The body is a valid model list, so only the status can make these calls fail.
    fake.tags({.status = 500, .body = R"({"models":[]})"});
    EXPECT_FALSE(check_ollama(fake.options()));
    auto advice = get_moondream_advice("aGVsbG8=", fake.options());
    ASSERT_TRUE(advice);
    EXPECT_EQ(*advice, "AI advisor offline. Start Ollama to get compression tips.");
    auto models = list_models(fake.options());
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error().message, "Failed to fetch models from Ollama");
    // A failed probe must end the advice call before the photo is sent.
    for (const auto& seen : fake.seen()) EXPECT_NE(seen.path, "/api/generate");
}

TEST(Advisor, TheProbeDecidesOnTheStatusLine) {
    // A server that has sent its status and holds the rest back: the probe
    // needs nothing more.
    static const struct {
        const char* name;
        const char* beginning;
        bool running;
    } cases[] = {
        {"success, body held", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n{\"m", true},
        {"success, headers held", "HTTP/1.1 200 OK\r\n", true},
        {"an error status, body held", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4000\r\n\r\n", false},
        {"a redirect", "HTTP/1.1 301 Moved Permanently\r\nLocation: http://example.com/\r\n\r\n", false},
    };
    // The second case lacks the blank line that ends the headers. A client that waited for
    // complete headers would run into its time-out and answer false, so true shows that the status
    // line was enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prv::testing::HeldAnswerServer held(c.beginning);
        ServerOptions server;
        server.base_url = "http://127.0.0.1:" + std::to_string(held.port());
        EXPECT_EQ(check_ollama(server), c.running);
    }
}

// The positions in the refusals count characters up to where parsing stopped. In
// {"models":[{"size":1}]} the list opens at column 11 and the element without a name closes at
// column 21.
TEST(Advisor, ListsTheModelNamesInTheServersOrder) {
    static const struct {
        const char* name;
        const char* body;
        std::optional<std::vector<std::string>> names;  // none: refused
        const char* refusal;
    } cases[] = {
        {"two models, other keys ignored",
         R"({"models":[{"name":"moondream:latest","size":1},{"name":"llava:7b","digest":"x"}],"extra":true})",
         std::vector<std::string>{"moondream:latest", "llava:7b"}, ""},
        {"empty list", R"({"models":[]})", std::vector<std::string>{}, ""},
        {"an element without a name", R"({"models":[{"size":1}]})", std::nullopt,
         "The local model server's answer could not be read: missing field `name` at line 1 column 21"},
        {"no models key", R"({})", std::nullopt,
         "The local model server's answer could not be read: missing field `models` at line 1 column 2"},
        {"not JSON", "<html>", std::nullopt,
         "The local model server's answer could not be read: expected value at line 1 column 1"},
    };
    FakeModelServer fake;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.tags({.body = c.body});
        auto models = list_models(fake.options());
        // The optional keeps an empty list, which is a good answer, apart from a refusal.
        // `refusal` is looked at only when there are no names.
        if (c.names) {
            // ASSERT leaves the test at once, so a failed result is never dereferenced on the next
            // line.
            ASSERT_TRUE(models) << models.error().message;
            EXPECT_EQ(*models, *c.names);
        } else {
            ASSERT_FALSE(models);
            EXPECT_EQ(models.error().message, c.refusal);
        }
    }
}

TEST(Advisor, SendsTheExactAdviceRequestAfterTheProbe) {
    FakeModelServer fake;
    fake.tags({.body = R"({"models":[]})"});
    fake.generate({.body = R"({"model":"moondream","response":"  Use WebP at quality 80. Done!  ","done":true})"});
    // The quote inside the image text shows that the value is escaped as a JSON string, and the
    // data: prefix shows that it is passed on as given.
    auto advice = get_moondream_advice("data:image/png;base64,aGVs\"bG8=", fake.options());
    ASSERT_TRUE(advice) << advice.error().message;
    // The spaces around the scripted response are gone, and both sentences are kept.
    EXPECT_EQ(*advice, "Use WebP at quality 80. Done!");
    const auto seen = fake.seen();
    // Exactly one probe and one advice request, in that order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].path, "/api/tags");
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].path, "/api/generate");
    EXPECT_EQ(seen[1].content_type, "application/json");
    // Compared as text, not as parsed JSON, so the order of the keys and the lack of spaces count
    // too.
    EXPECT_EQ(seen[1].body,
              R"({"model":"moondream","prompt":"This is a product image. Suggest the best compression format and )"
              R"(quality setting for Shopify or Etsy in plain English, 2 sentences max.","images":)"
              R"(["data:image/png;base64,aGVs\"bG8="],"stream":false})");
    // A change to the prompt has to be made both here and in the expected body above.
    EXPECT_EQ(k_advice_prompt.size(), 135u);
}

// Once the probe has succeeded, a failure is reported as an error and no longer replaced by the
// offline text. The first case has a readable response under status 500, so the status decides
// before the body does.
TEST(Advisor, AdviceFailures) {
    static const struct {
        const char* name;
        FakeModelServer::Reply generate;
        const char* refusal;
    } cases[] = {
        {"error status", {.status = 500, .body = R"({"response":"x"})"}, "Failed to get advice from Moondream"},
        {"answer without response", {.body = R"({"model":"moondream","done":true})"},
         "The local model server's answer could not be read: missing field `response` at line 1 column 33"},
        {"response of the wrong type", {.body = R"({"response":7})"},
         "The local model server's answer could not be read: invalid type: integer `7`, expected a string at line 1 "
         "column 13"},
    };
    FakeModelServer fake;
    // The probe's reply stays the same for all cases; only the advice reply changes within the
    // loop.
    fake.tags({.body = R"({"models":[]})"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.generate(c.generate);
        auto advice = get_moondream_advice("aGVsbG8=", fake.options());
        ASSERT_FALSE(advice);
        EXPECT_EQ(advice.error().message, c.refusal);
    }
}

TEST(Advisor, AnAdviceRequestThatRunsTooLongFailsWithTheClientsText) {
    FakeModelServer fake;
    fake.tags({.body = R"({"models":[]})"});
    // The delay is far longer than the 200 ms allowed, and /api/tags has none, so the advice
    // request is the one that times out. The fake server's destructor cuts the rest of the 5
    // seconds short.
    fake.generate({.body = R"({"response":"late"})", .delay = 5s});
    ServerOptions options = fake.options();
    options.advice_timeout = 200ms;
    auto advice = get_moondream_advice("aGVsbG8=", options);
    ASSERT_FALSE(advice);
    EXPECT_TRUE(advice.error().message.starts_with("Request to " + options.base_url + "/api/generate failed: "));
    EXPECT_NE(advice.error().message.find("timed out"), std::string::npos) << advice.error().message;
}

TEST(Advisor, TheProbeGivesUpAfterTwoSeconds) {
    FakeModelServer fake;
    fake.tags({.body = R"({"models":[]})", .delay = 10s});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(check_ollama(fake.options()));  // the production time-out
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the probe really waited, with 100 ms of slack for timers. The
    // upper one leaves room for a busy machine but stays well below the 10-second delay of the
    // server.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3500ms);
}

TEST(Advisor, RefusesAnOverLongAnswerAndAnOverLargePhoto) {
    FakeModelServer fake;
    // 20 bytes before the name, 2,000 letters and 4 bytes after it make 2,024 bytes, well over the
    // 1,024 allowed below.
    fake.tags({.body = R"({"models":[{"name":")" + std::string(2000, 'm') + R"("}]})"});
    ServerOptions options = fake.options();
    options.max_answer_bytes = 1024;
    auto models = list_models(options);
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error().message,
              "Request to " + options.base_url + "/api/tags failed: the answer is longer than 1024 bytes");
    // The probe reads no body, so it still finds the server.
    EXPECT_TRUE(check_ollama(options));

    EXPECT_EQ(k_max_image_base64_bytes, 279'620'268u);
    // The limit includes its own value: the 9 characters of the first text are refused and the 8
    // of the second are sent.
    options.max_image_base64_bytes = 8;
    auto advice = get_moondream_advice("aGVsbG8=X", options);
    ASSERT_FALSE(advice);
    EXPECT_EQ(advice.error().message, "This photo is too large to send to the AI advisor.");
    fake.generate({.body = R"({"response":"ok"})"});
    // The over-long model list is still in place and does not get in the way, because the advice
    // call only probes that route.
    auto at_limit = get_moondream_advice("aGVsbG8=", options);
    ASSERT_TRUE(at_limit) << at_limit.error().message;
    EXPECT_EQ(*at_limit, "ok");
}

TEST(Advisor, FollowsNoRedirect) {
    FakeModelServer fake;
    // A redirect gets the same refusal as the status 500 in the earlier test: for list_models it
    // is just another status that is not a success.
    fake.tags({.status = 302, .body = ""});
    auto models = list_models(fake.options());
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error().message, "Failed to fetch models from Ollama");
}

// The cases fix these rules: spaces at both ends go, a full stop or exclamation mark ends a
// sentence, and the text is cut after the second such mark. Each mark counts by itself, so "Wait!!
// More." uses up both at "Wait!!". Spacing between kept sentences is left alone, as in "A.  B.",
// and a text without an end mark is kept whole. The case with Unicode spaces shows that a no-break
// space at the start is trimmed too, while the wide space between the sentences stays.
TEST(ShortenAdvice, KeepsAtMostTwoSentences) {
    static const struct {
        const char* response;
        const char* expected;
    } cases[] = {
        {"  Use WebP at quality 80. It keeps detail! Also strip metadata.  ", "Use WebP at quality 80. It keeps detail!"},
        // A question mark is no sentence end: the two full stops are.
        {"Try WebP? Quality 80 works. Done.", "Try WebP? Quality 80 works. Done."},
        {"Try WebP? Quality 80 works. Done. Really.", "Try WebP? Quality 80 works. Done."},
        {"One sentence only.", "One sentence only."},
        {"  no sentence end  ", "no sentence end"},
        {"A.  B.  C.", "A.  B."},
        {"Wait!! More.", "Wait!!"},
        {"\u00a0Use JPEG.\u3000Quality 85.\u2003Extra.", "Use JPEG.\u3000Quality 85."},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.response);
        EXPECT_EQ(shorten_advice(c.response), c.expected);
    }
}

}  // namespace
}  // namespace prv::advisor
