/*
 * Judges a request through a chain of checks in check_request, where the first failure ends it
 * with its own status. The helpers above pick a token out of a query or cookie, compare it, and
 * find the body cap for a command. Nothing is kept between requests. The views that the header and
 * cookie lookups return point into the RequestHead, so they last no longer than it does.
 */
#include "host/browser/request_gate.h"

#include <algorithm>
#include <charconv>

#include "util/text.h"

namespace prv::host {

namespace {

std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

// The first pair with this key wins. The key is compared as sent and just the value is
// percent-decoded. An absent key gives an empty string, which token_matches refuses.
std::string query_value(std::string_view target, std::string_view key) {
    std::size_t q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view query = target.substr(q + 1);
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        std::size_t eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == key) return util::percent_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return {};
}

std::string_view cookie_value(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        std::size_t end = header.find(';');
        std::string_view part = header.substr(0, end);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        // The size test guards the index, and the '=' test stops one port's name from matching a
        // longer one: for "prv_session_80" the part "prv_session_8080=x" has '8' at index 14, so
        // it is skipped.
        if (part.size() > name.size() && part.starts_with(name) && part[name.size()] == '=') {
            return part.substr(name.size() + 1);
        }
        if (end == std::string_view::npos) break;
        header.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

std::vector<std::string_view> RequestHead::values(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const auto& [key, value] : headers) {
        if (util::equals_ascii_case_insensitive(key, name)) out.push_back(value);
    }
    return out;
}

std::optional<std::string_view> RequestHead::value(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (util::equals_ascii_case_insensitive(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

bool token_matches(std::string_view presented, std::string_view expected) {
    // An empty launch token matches nothing, so a config without one shuts every request out
    // instead of admitting blank tokens.
    if (expected.empty() || presented.size() != expected.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // XOR leaves bits set where two bytes differ and OR keeps them, so the loop runs to the
        // end wherever the mismatch is: 'b' against 'c' leaves 1.
        diff |= static_cast<unsigned char>(presented[i] ^ expected[i]);
    }
    return diff == 0;
}

std::string session_cookie_name(std::uint16_t port) { return "prv_session_" + std::to_string(port); }

std::string session_cookie(std::uint16_t port, std::string_view token) {
    // The token goes in unescaped and cookie_value stops at ';', so a token must not contain one.
    // Scripts cannot read an HttpOnly cookie.
    return session_cookie_name(port) + "=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict";
}

std::optional<std::string> command_of(std::string_view target) {
    std::string_view path = path_of(target);
    constexpr std::string_view prefix = "/ipc/";
    if (!path.starts_with(prefix) || path.size() == prefix.size()) return std::nullopt;
    return util::percent_decode(path.substr(prefix.size()));
}

std::size_t body_limit_for(std::string_view command, const GateConfig& config) {
    // A photo travels as a data URL: its Base64 text plus a few other
    // arguments.
    static constexpr std::string_view k_photo_commands[] = {"handle_images", "preflight_image_data",
                                                            "get_moondream_advice"};
    // The match is exact, so a new command that takes photo data must be listed here, or its
    // bodies over the small cap get 413.
    const bool photo = std::find(std::begin(k_photo_commands), std::end(k_photo_commands), command) !=
                       std::end(k_photo_commands);
    return photo ? config.photo_body_limit : config.small_body_limit;
}

GateVerdict check_request(const RequestHead& head, const GateConfig& config) {
    const std::string port = std::to_string(config.port);
    const auto hosts = head.values("Host");
    if (hosts.size() > 1) return {400, false};
    // A missing Host becomes an empty view, which equals neither allowed form and gets 403.
    const std::string_view host = hosts.empty() ? std::string_view() : hosts.front();
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) return {403, false};
    // A request without an Origin passes this loop; when the header is repeated, each value must
    // be ours.
    for (std::string_view origin : head.values("Origin")) {
        if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) return {403, false};
    }
    for (std::string_view site : head.values("Sec-Fetch-Site")) {
        if (site != "same-origin" && site != "none") return {403, false};
    }

    const auto header_token = head.value("X-Pravolin-Token");
    const bool by_header = header_token && token_matches(*header_token, config.token);
    bool by_cookie = false;
    for (std::string_view cookies : head.values("Cookie")) {
        by_cookie = by_cookie || token_matches(cookie_value(cookies, session_cookie_name(config.port)), config.token);
    }
    const bool by_query = head.method == "GET" && token_matches(query_value(head.target, "token"), config.token);
    if (!by_header && !by_cookie && !by_query) return {403, false};

    std::size_t length = 0;
    const auto lengths = head.values("Content-Length");
    if (lengths.size() > 1) return {400, false};
    if (!lengths.empty()) {
        std::string_view text = lengths.front();
        // Parsing must use up the whole text: "12a" stops at 'a' and gets 400, as do a sign or a
        // leading space. A number too large for size_t gets 413, since it exceeds any cap.
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
        if (ec == std::errc::result_out_of_range) return {413, false};
        if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return {400, false};
    }
    const auto command = command_of(head.target);
    // The name is already percent-decoded here, so "/ipc/handle%5Fimages" gets the photo cap too.
    const std::size_t limit = command ? body_limit_for(*command, config) : config.small_body_limit;
    if (length > limit) return {413, false};
    return {0, by_query && !by_cookie};
}

}  // namespace prv::host
