#pragma once
// One HTTP exchange through libcurl, for the subsystems that talk to a
// server: the local model server (plain HTTP on loopback) and the error-report
// ingest (HTTPS). Every call opens its own connection and shares nothing with
// other calls; certificates and host names are always verified, redirects are
// followed only when the request asks (and only to its allowed schemes), and
// no header is added beyond Host, Accept, Content-Length and the caller's own.
// Thread safety: re-entrant; calls may run on several threads at once.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "util/result.h"

namespace prv::platform {

enum class HttpMethod { get, post };

// The schemes a request's address may use.
enum class HttpSchemes { http_only, https_only, http_or_https };

// Whether a proxy named in the environment may carry the request.
enum class HttpProxy { from_environment, never };

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    // Extra header lines, "Name: value", sent as given.
    std::vector<std::string> headers;
    // The body of a POST.
    std::string body;
    // Covers the whole exchange, from connecting until the answer was read;
    // with a stall limit, only connecting.
    std::chrono::milliseconds timeout{30'000};
    // When set, the exchange ends once this long has passed without a byte
    // arriving, and a transfer that keeps moving may take as long as it
    // needs (a large download over a slow line).
    std::chrono::seconds stall_timeout{0};
    // How many redirects are followed; 0 follows none and answers the
    // redirect's own status.
    long max_redirects = 0;
    HttpSchemes schemes = HttpSchemes::https_only;
    HttpProxy proxy = HttpProxy::from_environment;
    // False: the exchange ends as soon as the status line has arrived
    // (after any interim 1xx answer and, when followed, any redirect),
    // without waiting for the headers or the body.
    bool read_body = true;
    // A success answer whose body is longer fails the exchange.
    std::size_t max_body_bytes = 1u << 20;
};

struct HttpResponse {
    long status = 0;
    // Read only for a success status (200..299) and only when asked; empty
    // otherwise.
    std::string body;
};

// True for 200..299.
inline bool is_success_status(long status) { return status >= 200 && status <= 299; }

// Performs the exchange. Any status is an answer; failing to connect, to send
// or to read, the time-out or stall, a refused scheme, more redirects than
// allowed and an over-long body fail with
// "Request to <url> failed: <the client's description>".
Result<HttpResponse> http_exchange(const HttpRequest& request);

}  // namespace prv::platform
