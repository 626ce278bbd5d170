#pragma once
// The front end embedded at build time: lookup of a file by its URL path.
// Thread safety: the table is immutable; every function may be called from
// any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace prv::host {

struct Asset {
    std::string_view path;       // URL path beginning with "/", e.g. "/index.html"
    std::string_view mime_type;  // the full Content-Type value
    std::span<const std::uint8_t> bytes;
    std::string_view sha256_hex;  // lower-case hex SHA-256 of `bytes`
};

// Every embedded file, sorted by path.
std::vector<Asset> all_assets();

// The file at exactly `path` (case-sensitive, no normalisation), or nullptr.
// The pointer stays valid for the life of the process.
const Asset* find_asset(std::string_view path);

// True when the build had no Node.js and embedded the placeholder page.
bool assets_are_placeholder();

// The script sources the page policy names: one "'sha256-<Base64>'" per
// embedded script file (.js, .mjs), in path order.
const std::vector<std::string>& script_hashes();

// The standard Base64 form of a lower-case hex digest ("" for bad input).
std::string hex_to_base64(std::string_view hex);

}  // namespace prv::host
