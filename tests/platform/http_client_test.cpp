/*
 * Runs http_exchange against servers on the loopback address and checks the status, body or error
 * it returns. Ordinary routes come from a shared set of handlers, answers that break off midway
 * from HeldAnswerServer, and the TLS case from a server with a certificate made on the spot. Each
 * request starts from get(), and a test then changes the settings it is about. Proxy variables
 * belong to the whole process, so the tests that set them remove them again before checking the
 * result.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <memory>
#include <thread>

#include "support/held_answer_server.h"
#include "support/loopback_server.h"

namespace prv::platform {
namespace {

using namespace std::chrono_literals;

// Offers the plain HTTP routes used below. The handlers are registered before start(), so the
// routes exist when the first request arrives.
class Server {
public:
    Server() {
        m_server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        m_server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/ok");
        });
        m_server.server().Get("/moved-twice", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/moved");
        });
        // Eight small chunks, one every 150 ms: about 1.2 s in all, never
        // more than 150 ms without a byte.
        m_server.server().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // The library calls the provider again until done() is called, passing the number of
            // bytes written so far. At one byte per call the offset also counts chunks: 0 to 7
            // write an "x", and 8 ends the answer.
            res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 8) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(150ms);
                return sink.write("x", 1);
            });
        });
        // One chunk, then nothing for 2.5 s before the end.
        m_server.server().Get("/stalls", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                // The first call writes at once; the second sees offset 1, sleeps and then
                // finishes, so the client gets one byte followed by silence.
                if (offset == 0) return sink.write("x", 1);
                std::this_thread::sleep_for(2500ms);
                sink.done();
                return true;
            });
        });
        // Puts the Expect header in front of the body, separated by a bar, so a test can see
        // whether the client sent one.
        m_server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Expect") + "|" + req.body, "text/plain");
        });
        m_server.start();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(m_server.port()) + std::string(path);
    }

private:
    prv::testing::LoopbackServer<> m_server;
};

// Base request for the tests: five seconds in all, plain HTTP, and no proxy, so a proxy variable
// in the environment of the test run cannot divert loopback traffic. Tests for https must change
// the schemes.
HttpRequest get(std::string url) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = 5s;
    request.schemes = HttpSchemes::http_only;
    request.proxy = HttpProxy::never;
    return request;
}

TEST(HttpClient, ReadsTheBodyOfSuccessAnswersOnly) {
    Server server;
    static const struct {
        const char* name;
        const char* path;
        bool read_body;
        // With 0 the redirect itself is the answer, status 302. "/moved" takes one hop to "/ok"
        // and "/moved-twice" takes two, so a limit of 2 is just enough for the latter.
        long max_redirects;
        long status;
        const char* body;
    } cases[] = {
        {"success", "/ok", true, 0, 200, "hello"},
        {"success, status only", "/ok", false, 0, 200, ""},
        {"error status, body not read", "/missing", true, 0, 404, ""},
        {"redirect not followed", "/moved", true, 0, 302, ""},
        {"redirect followed when asked", "/moved", true, 5, 200, "hello"},
        {"redirects followed up to the limit", "/moved-twice", true, 2, 200, "hello"},
        {"redirect followed, status only", "/moved", false, 5, 200, ""},
        {"redirect not followed, status only", "/moved", false, 0, 302, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = get(server.url(c.path));
        request.read_body = c.read_body;
        request.max_redirects = c.max_redirects;
        auto answer = http_exchange(request);
        // A 404 or an unfollowed 302 is still a completed exchange and arrives as an answer, not
        // as an error.
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, c.body);
    }
}

TEST(HttpClient, ARequestForTheStatusAloneEndsAtTheStatusLine) {
    static const struct {
        const char* name;
        // What the server sends before it falls silent. No case is a complete answer: "body held",
        // for example, promises 900 bytes and delivers 4. The interim 100 must be passed over, so
        // that case expects 201.
        const char* beginning;
        long status;
    } cases[] = {
        {"headers held", "HTTP/1.1 200 OK\r\n", 200},
        {"body held", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 900\r\n\r\n{\"mo", 200},
        {"no content", "HTTP/1.1 204 No Content\r\n", 204},
        {"an error status", "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n", 503},
        {"after an interim answer", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n", 201},
        {"an older protocol", "HTTP/1.0 200 OK\r\n", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prv::testing::HeldAnswerServer server(c.beginning);
        HttpRequest request = get(server.url("/api/tags"));
        // Without this the exchange would wait for the rest of the answer, as the last part of
        // this test shows.
        request.read_body = false;
        auto answer = http_exchange(request);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->body, "");
    }
    // A request that wants the body still waits for it, within its time.
    prv::testing::HeldAnswerServer held("HTTP/1.1 200 OK\r\nContent-Length: 900\r\n\r\n{");
    HttpRequest wanting = get(held.url("/api/tags"));
    // One byte of the promised 900 arrives, so only the timeout can end this exchange; it is kept
    // short because the test has to sit through it.
    wanting.timeout = 300ms;
    auto answer = http_exchange(wanting);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with("Request to " + wanting.url + " failed: ")) << answer.error().message;
}

TEST(HttpClient, AProxysAnswerToItsTunnelIsNotTheServersStatus) {
    // A proxy that opens its tunnel ("200 Connection established") and then
    // carries nothing: the server's own answer never comes, so the request
    // for the status alone fails instead of taking the proxy's 200 for it.
    prv::testing::HeldAnswerServer proxy("HTTP/1.1 200 Connection established\r\n\r\n");
    const std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
    setenv("https_proxy", proxy_url.c_str(), 1);
    setenv("no_proxy", "", 1);
    // The https URL makes the client ask the proxy for a tunnel first. The scheme and proxy
    // settings from get() are both overridden below, as they would stop the request before it got
    // that far.
    HttpRequest request = get("https://reports.example/api/1/envelope/");
    request.method = HttpMethod::post;
    request.body = "{}";
    request.read_body = false;
    request.schemes = HttpSchemes::https_only;
    request.proxy = HttpProxy::from_environment;
    request.timeout = 500ms;
    auto answer = http_exchange(request);
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    // The streamed text is evaluated only when the check fails, which is when answer holds a value
    // to read.
    EXPECT_FALSE(answer) << "status " << answer->status;
}

TEST(HttpClient, FailsOnMoreRedirectsThanAllowed) {
    Server server;
    HttpRequest request = get(server.url("/moved-twice"));
    // One hop short of the two this route needs. Running out of hops is an error, unlike a limit
    // of 0, which returns the redirect as the answer.
    request.max_redirects = 1;
    auto answer = http_exchange(request);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with("Request to " + request.url + " failed: "))
        << answer.error().message;
}

TEST(HttpClient, AStallLimitLetsADownloadThatKeepsMovingOutliveTheTimeout) {
    Server server;
    HttpRequest request = get(server.url("/slow"));
    // Well below the 1.2 s the route takes, so the exchange is cut off although bytes keep coming.
    request.timeout = 500ms;
    auto bounded = http_exchange(request);
    ASSERT_FALSE(bounded) << "the whole exchange should be bounded by the timeout";

    // The timeout is still 500 ms, yet the same download now completes: once a stall limit is set,
    // the gap between bytes counts instead of the total time.
    request.stall_timeout = 5s;
    auto moving = http_exchange(request);
    ASSERT_TRUE(moving) << moving.error().message;
    EXPECT_EQ(moving->body, "xxxxxxxx");

    // Without a byte for longer than the stall limit, the exchange ends.
    HttpRequest stalled = get(server.url("/stalls"));
    // The silence lasts 2.5 s, longer than this limit but shorter than the 5 s timeout from get(),
    // so only the stall limit can end the exchange.
    stalled.stall_timeout = 1s;
    auto ended = http_exchange(stalled);
    ASSERT_FALSE(ended);
    EXPECT_TRUE(ended.error().message.starts_with("Request to " + stalled.url + " failed: "))
        << ended.error().message;
}

TEST(HttpClient, PostsTheBodyAtOnceAndCapsTheAnswer) {
    Server server;
    HttpRequest request = get(server.url("/echo"));
    request.method = HttpMethod::post;
    request.headers = {"Content-Type: text/plain"};
    request.body = std::string(2u << 20, 'x');  // large enough for a 100-continue wait
    // The echo is one byte longer than the 2 MiB request because of the bar, and fits under this 4
    // MiB cap.
    request.max_body_bytes = 4u << 20;
    auto answer = http_exchange(request);
    ASSERT_TRUE(answer) << answer.error().message;
    // Nothing before the bar means that no Expect header was sent, so the client did not ask for a
    // go-ahead before posting.
    EXPECT_EQ(answer->body, "|" + request.body);

    request.max_body_bytes = 1024;
    auto capped = http_exchange(request);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().message,
              "Request to " + request.url + " failed: the answer is longer than 1024 bytes");
}

TEST(HttpClient, RefusesSchemesTheRequestDoesNotAllow) {
    Server server;
    HttpRequest request = get(server.url("/ok"));
    // The server is up and would answer this URL, so the failure must come from the scheme rule.
    request.schemes = HttpSchemes::https_only;
    auto answer = http_exchange(request);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().message.starts_with("Request to " + request.url + " failed: "));
}

TEST(HttpClient, NeverUsesAnEnvironmentProxyWhenToldNot) {
    Server server;
    // A proxy that does not exist: a request through it cannot succeed.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    HttpRequest request = get(server.url("/ok"));
    auto direct = http_exchange(request);
    request.proxy = HttpProxy::from_environment;
    auto proxied = http_exchange(request);
    // Removed before the assertions, because a failing ASSERT leaves the test at once and would
    // let the variable leak into later tests.
    unsetenv("http_proxy");
    ASSERT_TRUE(direct) << direct.error().message;
    EXPECT_EQ(direct->body, "hello");
    EXPECT_FALSE(proxied);
}

// Lets unique_ptr release the OpenSSL object, also when an ASSERT returns early.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};

TEST(HttpClient, RefusesACertificateNoAuthoritySigned) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    ASSERT_TRUE(key);
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    // The version field counts from zero, so 2 means X.509 version 3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago until an hour from now, so the dates give no reason for a refusal.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer and subject are the same and the certificate is signed with its own key, which makes
    // it self-signed: no known authority vouches for it.
    X509_set_issuer_name(cert.get(), name);
    // X509_sign returns the size of the signature, or 0 on failure.
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

    prv::testing::LoopbackServer<httplib::SSLServer> server(cert.get(), key.get());
    server.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("hello", "text/plain");
    });
    server.start();
    HttpRequest request = get("https://127.0.0.1:" + std::to_string(server.port()) + "/ok");
    request.schemes = HttpSchemes::https_only;
    auto answer = http_exchange(request);
    ASSERT_FALSE(answer);
    // Ties the failure to the certificate check; a refused connection would also give an error,
    // but not this text.
    EXPECT_NE(answer.error().message.find("certificate problem"), std::string::npos) << answer.error().message;
}

}  // namespace
}  // namespace prv::platform
