#pragma once
// How both hosts serve the embedded pages: the content security policy sent
// as a response header, a fresh style nonce for every page load, a
// Content-Type on every answer and 404 for unknown paths.
// Thread safety: every function may be called from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prv::host {

// The text each page's inline style element carries as its nonce; replaced
// by a fresh nonce whenever the page is served.
inline constexpr std::string_view k_style_nonce_placeholder = "PRV_STYLE_NONCE";

// The origins the policy admits beside the page's own ('self').
struct PolicyOrigins {
    // Where the command bridge lives, when it is not the page's own origin.
    std::vector<std::string> bridge;
    // Where file assets may be loaded from besides the page's own origin.
    std::vector<std::string> asset;
    // The HTTPS origin of the error-report ingest endpoint ("" for none).
    std::string error_report;
};

// The origins of this build: no extra bridge or asset origin, and the
// error-report origin set when the program was configured
// (PRV_ERROR_REPORT_ORIGIN, empty by default).
PolicyOrigins build_policy_origins();

// The policy text: default-src, script-src (with `script_hashes`), style-src
// (with the nonce when `style_nonce` is not empty; no inline style passes
// without it), img-src, connect-src, and base-uri and form-action 'none'.
std::string content_security_policy(const PolicyOrigins& origins, std::span<const std::string> script_hashes,
                                    std::string_view style_nonce);

// 128 random bits in standard Base64, new at every call. Aborts when the
// system's random source fails (a page must never get a predictable nonce).
std::string new_style_nonce();

// One answer to a page or asset request.
struct AssetResponse {
    int status = 200;
    std::string content_type;             // always set
    std::string content_security_policy;  // always set
    std::string body;
    std::string style_nonce;  // the nonce put into an HTML page ("" otherwise)
};

// Answers a GET of `path` (the URL path without query or fragment; "/" means
// "/index.html"). An HTML page gets a fresh nonce in place of every
// placeholder and in its policy; other files get the policy without a nonce;
// an unknown path answers 404 with a short text body.
AssetResponse serve_asset(std::string_view path, const PolicyOrigins& origins);

}  // namespace prv::host
