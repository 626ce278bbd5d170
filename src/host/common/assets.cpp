/*
 * Presents the records compiled into the program as one table of views, without copying file
 * contents. The table is built on first use and never changes after that; lookups search it and
 * the script hashes are derived from it once.
 */
#include "host/common/assets.h"

#include <algorithm>
#include <mutex>

#include "host/common/detail/asset_records.h"
#include "util/base64.h"

namespace prv::host {

namespace {

std::vector<Asset> build_assets() {
    std::vector<Asset> out;
    out.reserve(detail::k_asset_record_count);
    for (std::size_t i = 0; i < detail::k_asset_record_count; ++i) {
        const detail::AssetRecord& r = detail::k_asset_records[i];
        out.push_back(Asset{
            r.path,
            r.mime_type,
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(r.data), r.size),
            r.sha256_hex,
        });
    }
    return out;
}

// Initialising a function's static is thread-safe, and since the vector is never modified,
// pointers from find_asset stay valid.
const std::vector<Asset>& table() {
    static const std::vector<Asset> k_table = build_assets();
    return k_table;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool is_script(std::string_view path) {
    return path.ends_with(".js") || path.ends_with(".mjs");
}

}  // namespace

std::vector<Asset> all_assets() {
    return table();
}

const Asset* find_asset(std::string_view path) {
    const auto& assets = table();
    // The binary search relies on the records being in byte order of path, as build_assets keeps
    // their order and does not sort. A miss lands on the next greater path or the end, hence the
    // equality test.
    auto it = std::lower_bound(assets.begin(), assets.end(), path,
                               [](const Asset& a, std::string_view p) { return a.path < p; });
    if (it == assets.end() || it->path != path) {
        return nullptr;
    }
    return &*it;
}

bool assets_are_placeholder() {
    return detail::k_assets_are_placeholder;
}

std::string hex_to_base64(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return {};
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]);
        int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return {};
        }
        // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return util::base64_encode(bytes);
}

const std::vector<std::string>& script_hashes() {
    static const std::vector<std::string> k_hashes = [] {
        std::vector<std::string> out;
        for (const Asset& asset : table()) {
            if (is_script(asset.path)) {
                // Content Security Policy wants the digest in Base64 and the single quotes as part
                // of the source: 64 hex digits become 32 bytes, then 44 characters.
                out.push_back("'sha256-" + hex_to_base64(asset.sha256_hex) + "'");
            }
        }
        return out;
    }();
    return k_hashes;
}

}  // namespace prv::host
