#pragma once
// The generated asset table's storage: one record per embedded file, sorted
// by path. Internal to host/common; read through host/common/assets.h.
// Thread safety: immutable constant data.

#include <cstddef>

namespace prv::host::detail {

struct AssetRecord {
    const char* path;       // URL path, beginning with "/"
    const char* mime_type;  // full Content-Type value
    const char* data;
    std::size_t size;
    const char* sha256_hex;  // lower-case hex of the bytes' SHA-256
};

extern const AssetRecord k_asset_records[];
extern const std::size_t k_asset_record_count;
extern const bool k_assets_are_placeholder;

}  // namespace prv::host::detail
