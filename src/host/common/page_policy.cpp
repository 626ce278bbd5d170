/*
 * Answers requests for the embedded pages and builds the content security policy that goes with
 * each answer. serve_asset looks the path up, fills in a fresh nonce when the file is HTML, and
 * passes that same nonce to content_security_policy, so the header and the page agree. The
 * functions keep no state between calls, so each page load stands on its own.
 */
#include "host/common/page_policy.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/rand.h>

#include "host/common/assets.h"
#include "util/base64.h"

#ifndef PRV_ERROR_REPORT_ORIGIN
#define PRV_ERROR_REPORT_ORIGIN ""
#endif

namespace prv::host {

namespace {

// Each source brings its own leading space, so the text before it must end without one. Empty
// entries are skipped and leave no double blank.
void append_sources(std::string& out, std::span<const std::string> sources) {
    for (const std::string& s : sources) {
        if (!s.empty()) {
            out += ' ';
            out += s;
        }
    }
}

}  // namespace

PolicyOrigins build_policy_origins() {
    PolicyOrigins origins;
    origins.error_report = PRV_ERROR_REPORT_ORIGIN;
    return origins;
}

std::string content_security_policy(const PolicyOrigins& origins, std::span<const std::string> script_hashes,
                                    std::string_view style_nonce) {
    std::string csp = "default-src 'self'; script-src 'self'";
    append_sources(csp, script_hashes);
    csp += "; style-src 'self'";
    if (!style_nonce.empty()) {
        csp += " 'nonce-";
        csp += style_nonce;
        csp += "'";
    }
    csp += "; img-src 'self'";
    append_sources(csp, origins.asset);
    // The asset origins must be in place before this line: it finishes img-src and opens
    // connect-src, so later sources count for connections only.
    csp += " data: blob:; connect-src 'self'";
    append_sources(csp, origins.bridge);
    if (!origins.error_report.empty()) {
        csp += ' ';
        csp += origins.error_report;
    }
    // The pages submit no forms and never change their base address; saying
    // so closes two injection paths that default-src does not cover.
    csp += "; base-uri 'none'; form-action 'none'";
    return csp;
}

std::string new_style_nonce() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::fputs("page policy: the random source failed\n", stderr);
        std::abort();
    }
    return util::base64_encode(std::span<const std::uint8_t>(bytes));
}

AssetResponse serve_asset(std::string_view path, const PolicyOrigins& origins) {
    if (path == "/") {
        path = "/index.html";
    }
    AssetResponse response;
    const Asset* asset = find_asset(path);
    if (asset == nullptr) {
        response.status = 404;
        response.content_type = "text/plain; charset=utf-8";
        response.content_security_policy = content_security_policy(origins, script_hashes(), "");
        response.body = "Not found";
        return response;
    }
    response.content_type = std::string(asset->mime_type);
    response.body.assign(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
    if (asset->mime_type.starts_with("text/html")) {
        response.style_nonce = new_style_nonce();
        // The search resumes behind the nonce just written, so inserted text is never scanned
        // again. Sixteen random bytes give 24 Base64 characters in place of the 15-character
        // placeholder, which is why the body may grow and the position is found anew each time.
        for (std::size_t at = response.body.find(k_style_nonce_placeholder); at != std::string::npos;
             at = response.body.find(k_style_nonce_placeholder, at + response.style_nonce.size())) {
            response.body.replace(at, k_style_nonce_placeholder.size(), response.style_nonce);
        }
    }
    response.content_security_policy = content_security_policy(origins, script_hashes(), response.style_nonce);
    return response;
}

}  // namespace prv::host
