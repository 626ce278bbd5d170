#include "diagnostics/client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_ingest.h"

namespace prv::diagnostics {
namespace {

using Tree = util::json::Tree;
using testing::FakeIngest;
using testing::k_project;
using testing::k_public_key;
using testing::read_envelope;

bool is_event_id(std::string_view id) {
    return id.size() == 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "2024-01-02T03:04:05" with optional fraction digits, then "+00:00".
bool is_utc_time(std::string_view text) {
    if (text.size() < 25 || !text.ends_with("+00:00")) return false;
    for (std::size_t i = 0; i < 19; ++i) {
        const char want = "0000-00-00T00:00:00"[i];
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (want == '0' ? !digit : text[i] != want) return false;
    }
    return true;
}

ClientOptions options_for(const FakeIngest& ingest) {
    ClientOptions options;
    options.endpoint = ingest.endpoint();
    options.public_key = k_public_key;
    options.allow_plain_http = true;
    options.send_timeout = std::chrono::seconds(5);
    return options;
}

std::unique_ptr<ErrorReporter> make_reporter(ClientOptions options) {
    auto reporter = ErrorReporter::create(std::move(options));
    EXPECT_TRUE(reporter) << reporter.error().message;
    return reporter ? std::move(*reporter) : nullptr;
}

TEST(ParseEndpoint, BuildsTheEnvelopeAddressOrNamesWhatIsWrong) {
    const std::string key = k_public_key;
    static const struct {
        const char* name;
        std::string endpoint;
        std::string key;
        bool plain_http;
        std::string expected;  // the address, or the error text
    } cases[] = {
        {"host and project", "https://o1.ingest.example.com/4505469596663808", key, false,
         "https://o1.ingest.example.com/api/4505469596663808/envelope/"},
        {"port, prefix and trailing slash", "https://errors.example.com:8443/relay/42/", key, false,
         "https://errors.example.com:8443/relay/api/42/envelope/"},
        {"plain http refused", "http://127.0.0.1:9/42", key, false, "The error-report endpoint must be an https address"},
        {"plain http for tests", "http://127.0.0.1:9/42", key, true, "http://127.0.0.1:9/api/42/envelope/"},
        {"other scheme", "ftp://example.com/42", key, true, "The error-report endpoint must be an https address"},
        {"no host", "https:///42", key, false, "The error-report endpoint has no host"},
        {"no project", "https://example.com/", key, false,
         "The error-report endpoint does not end in a numeric project id"},
        {"project not numeric", "https://example.com/abc", key, false,
         "The error-report endpoint does not end in a numeric project id"},
        {"credentials", "https://" + key + "@example.com/42", key, false,
         "The error-report endpoint must be a plain address without credentials, query or fragment"},
        {"query", "https://example.com/42?x=1", key, false,
         "The error-report endpoint must be a plain address without credentials, query or fragment"},
        {"short key", "https://example.com/42", key.substr(1), false,
         "The error-report public key must be 32 lower-case hexadecimal digits"},
        {"upper-case key", "https://example.com/42", "0123456789ABCDEF0123456789abcdef", false,
         "The error-report public key must be 32 lower-case hexadecimal digits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_endpoint(c.endpoint, c.key, c.plain_http);
        if (parsed) {
            EXPECT_EQ(parsed->envelope_url, c.expected);
            EXPECT_EQ(parsed->public_key, c.key);
        } else {
            EXPECT_EQ(parsed.error().message, c.expected);
        }
    }
}

TEST(ErrorReporter, PostsOneEnvelopeInTheIngestFormat) {
    FakeIngest ingest;
    auto reporter = make_reporter(options_for(ingest));
    ASSERT_TRUE(reporter);
    const Tree event = {{"exception", {{"values", {{{"type", "std::runtime_error"}, {"value", "boom"}}}}}}};
    const auto id = reporter->capture_event(event);
    ASSERT_TRUE(id);
    EXPECT_TRUE(is_event_id(*id)) << *id;
    ASSERT_TRUE(reporter->flush(std::chrono::seconds(10)));

    const auto posted = ingest.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].path, std::string("/api/") + k_project + "/envelope/");
    EXPECT_EQ(posted[0].content_type, "application/x-sentry-envelope");
    EXPECT_EQ(posted[0].auth, std::string("Sentry sentry_version=7, sentry_client=pravolin.native/1.0.15, sentry_key=") +
                                  k_public_key);
    const auto envelope = read_envelope(posted[0].body);
    EXPECT_EQ(envelope.header["event_id"], *id);
    EXPECT_TRUE(envelope.header["sent_at"].is_string());
    EXPECT_EQ(envelope.item, Tree({{"type", "event"}, {"length", envelope.payload_text.size()}}));
    const Tree& e = envelope.event;
    EXPECT_EQ(e["event_id"], *id);
    EXPECT_EQ(e["release"], "1.0.15");
    EXPECT_EQ(e["platform"], "native");
    EXPECT_EQ(e["level"], "error");
    EXPECT_TRUE(is_utc_time(e["timestamp"].get<std::string>())) << e["timestamp"];
    EXPECT_EQ(e["sdk"], Tree({{"name", "pravolin.native"}, {"version", "1.0.15"}}));
    EXPECT_EQ(e["contexts"]["os"]["type"], "os");
    EXPECT_EQ(e["contexts"]["os"]["name"], "Linux");
    EXPECT_FALSE(e["contexts"].contains("device"));
    EXPECT_EQ(e["exception"], event["exception"]);
    EXPECT_FALSE(e.contains("breadcrumbs"));
}

TEST(ErrorReporter, SendsWhatTheBeforeSendHookAnswersAndNothingWhenItDiscards) {
    FakeIngest ingest;
    ClientOptions options = options_for(ingest);
    int seen = 0;
    options.before_send = [&seen](Tree event) -> std::optional<Tree> {
        ++seen;
        if (event.value("message", "") == "drop") return std::nullopt;
        event["message"] = "changed";
        return event;
    };
    auto reporter = make_reporter(std::move(options));
    ASSERT_TRUE(reporter);
    EXPECT_FALSE(reporter->capture_event({{"message", "drop"}}));
    EXPECT_TRUE(reporter->capture_event({{"message", "keep"}}));
    ASSERT_TRUE(reporter->flush(std::chrono::seconds(10)));
    EXPECT_EQ(seen, 2);
    const auto posted = ingest.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(read_envelope(posted[0].body).event["message"], "changed");
}

TEST(ErrorReporter, KeepsTheNewestHundredBreadcrumbs) {
    FakeIngest ingest;
    auto reporter = make_reporter(options_for(ingest));
    ASSERT_TRUE(reporter);
    for (int i = 0; i < 105; ++i) {
        reporter->add_breadcrumb({.category = "test", .message = "crumb " + std::to_string(i)});
    }
    ASSERT_TRUE(reporter->capture_event(Tree::object()));
    ASSERT_TRUE(reporter->flush(std::chrono::seconds(10)));
    const auto posted = ingest.posted();
    ASSERT_EQ(posted.size(), 1u);
    const Tree event = read_envelope(posted[0].body).event;
    const Tree& crumbs = event["breadcrumbs"]["values"];
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.front()["message"], "crumb 5");
    EXPECT_EQ(crumbs.back()["message"], "crumb 104");
    EXPECT_EQ(crumbs.back()["category"], "test");
    EXPECT_EQ(crumbs.back()["level"], "info");
    EXPECT_TRUE(crumbs.back()["timestamp"].is_string());
}

TEST(ErrorReporter, AFullQueueDropsTheNewestEventWithoutWaiting) {
    FakeIngest ingest;
    ingest.hold();
    ClientOptions options = options_for(ingest);
    options.queue_capacity = 2;
    auto reporter = make_reporter(std::move(options));
    ASSERT_TRUE(reporter);
    // The first event is taken by the sending thread and held by the server.
    ASSERT_TRUE(reporter->capture_event({{"message", "0"}}));
    ASSERT_TRUE(ingest.wait_for(1));
    ASSERT_TRUE(reporter->capture_event({{"message", "1"}}));
    ASSERT_TRUE(reporter->capture_event({{"message", "2"}}));
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const auto dropped = reporter->capture_event({{"message", "3"}});
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dropped);
    EXPECT_LT(waited, std::chrono::seconds(1));
    EXPECT_EQ(err, "[pravolin] error report dropped: the send queue is full\n");

    ingest.release();
    ASSERT_TRUE(reporter->flush(std::chrono::seconds(10)));
    std::vector<std::string> messages;
    for (const auto& p : ingest.posted()) messages.push_back(read_envelope(p.body).event["message"]);
    EXPECT_EQ(messages, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(ErrorReporter, CaptureNowPostsOnTheCallingThread) {
    FakeIngest ingest;
    auto reporter = make_reporter(options_for(ingest));
    ASSERT_TRUE(reporter);
    const auto id = reporter->capture_event_now({{"level", "fatal"}}, std::chrono::seconds(5));
    ASSERT_TRUE(id);
    const auto posted = ingest.posted();  // already there: nothing was queued
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(read_envelope(posted[0].body).event["level"], "fatal");
}

TEST(ErrorReporter, AnEndpointThatDoesNotAnswerLosesTheEventQuietly) {
    ClientOptions options;
    options.endpoint = "http://127.0.0.1:1/42";  // nothing listens on port 1
    options.public_key = k_public_key;
    options.allow_plain_http = true;
    auto reporter = make_reporter(std::move(options));
    ASSERT_TRUE(reporter);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(reporter->capture_event_now(Tree::object(), std::chrono::seconds(2)));
    EXPECT_TRUE(reporter->capture_event(Tree::object()));
    EXPECT_TRUE(reporter->flush(std::chrono::seconds(5)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ErrorReporter, RefusesAPlainHttpEndpointOutsideTests) {
    ClientOptions options;
    options.endpoint = "http://127.0.0.1:1/42";
    options.public_key = k_public_key;
    auto reporter = ErrorReporter::create(std::move(options));
    ASSERT_FALSE(reporter);
    EXPECT_EQ(reporter.error().message, "The error-report endpoint must be an https address");
}

}  // namespace
}  // namespace prv::diagnostics
