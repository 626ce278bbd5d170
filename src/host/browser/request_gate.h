#pragma once
// The checks every request to the browser host passes before anything
// serves it, over the request's head alone (the body is not read yet): the
// Host, where the request comes from, the launch token, and the size of the
// body the command may take.
// Thread safety: pure functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prv::host {

// The request line and headers as received (names in any case, in order,
// repeats kept); the target with its query.
struct RequestHead {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;

    // Every value of a header, case-insensitively by name.
    std::vector<std::string_view> values(std::string_view name) const;
    // The one value of a header, or nothing when absent.
    std::optional<std::string_view> value(std::string_view name) const;
};

struct GateConfig {
    std::uint16_t port = 0;
    std::string token;
    // The cap for bodies of commands that take photo data and for the rest;
    // a test may lower both.
    std::size_t photo_body_limit = 0;
    std::size_t small_body_limit = 0;
};

struct GateVerdict {
    // 0: pass; otherwise the status to answer with (400, 403, 413).
    int status = 0;
    // The page came with the token in its address and not yet with the
    // session cookie: the answer sets it.
    bool set_session_cookie = false;
};

// Checks a presented token against the launch token without leaking, through
// timing, how much of it matched.
bool token_matches(std::string_view presented, std::string_view expected);

// The session cookie's name, one per port: a browser sends a cookie to every
// port of a host, so hosts on different ports must not share one name.
std::string session_cookie_name(std::uint16_t port);
// The Set-Cookie value that opens the session.
std::string session_cookie(std::uint16_t port, std::string_view token);

// The command a POST /ipc/<command> target names (percent-decoded), or
// nothing for other targets.
std::optional<std::string> command_of(std::string_view target);

// The largest body `command` may send: the photo cap for the commands that
// take a photo's data, the small cap for the rest.
std::size_t body_limit_for(std::string_view command, const GateConfig& config);

// Decides about one request:
// - more than one Host header: 400 (it is ambiguous which one counts);
// - a Host other than 127.0.0.1:<port> or localhost:<port>: 403;
// - an Origin other than our own (any method: a page of another local port
//   may neither change nor read anything here), or a browser's fetch
//   metadata naming another origin as the initiator (Sec-Fetch-Site other
//   than same-origin or none, i.e. a subresource or frame of another
//   page): 403;
// - none of a matching X-Pravolin-Token header, session cookie, or (GET
//   only) ?token= query: 403;
// - a Content-Length that is not a number, or a body over the command's
//   cap: 400 or 413.
GateVerdict check_request(const RequestHead& head, const GateConfig& config);

}  // namespace prv::host
