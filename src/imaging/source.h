#pragma once
// Reading a photo's file into memory whole: the import road with its 200 MiB
// limit, and the compress road without it. Both refuse an empty file as a
// cloud-only placeholder. Reads go through the blocking I/O pool.
// Thread safety: stateless; callable from any thread except the I/O pool's.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/file_ops.h"
#include "util/result.h"

namespace prv::imaging {

// Largest file the import road accepts; one byte more is refused.
inline constexpr std::uint64_t k_max_import_bytes = 209'715'200;

inline constexpr const char* k_cloud_placeholder_text =
    "CLOUD_PLACEHOLDER: This file appears to be a cloud-only placeholder (e.g. OneDrive). Open it in File "
    "Explorer to download it first, then try again.";
inline constexpr const char* k_source_too_large_text =
    "SOURCE_TOO_LARGE: The input file exceeds the 200 MB limit and cannot be processed. Try compressing a "
    "smaller image.";

// The whole file at `path`, judged by the file it names (a symbolic link at
// the end is followed). Errors: "Image read failed: metadata: <system text>"
// when the file cannot be examined, the CLOUD_PLACEHOLDER text for a file that
// is empty (by its metadata or by the read), the SOURCE_TOO_LARGE text for one
// over k_max_import_bytes (also when it grows past the limit while being
// read), "Image read failed: <system text>" for a failed read.
Result<std::vector<std::uint8_t>> read_source_for_import(const std::filesystem::path& path);

// The import road for a file the caller has already opened (a regular file,
// see platform::open_regular_file): the same limits and texts, judged by the
// size the file had when it was opened and by the bytes read.
Result<std::vector<std::uint8_t>> read_source_for_import(const platform::ReadOnlyFile& file);

// The same without the size limit (the encoders read staged working copies).
Result<std::vector<std::uint8_t>> read_source_for_compress(const std::filesystem::path& path);

}  // namespace prv::imaging
