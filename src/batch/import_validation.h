#pragma once
// Whether a photo read into memory may be staged for compression: the kinds
// of image the program does not take, and photos over 100 MiB, are refused
// with their own sentence, as a result record that answers the whole import.
// Thread safety: pure functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "model/compression.h"

namespace prv::batch {

// Largest photo that may be staged (equal passes).
inline constexpr std::uint64_t k_max_staged_bytes = 104'857'600;

inline constexpr const char* k_too_large_text = "This file is too large (over 100MB). Please resize it first.";
inline constexpr const char* k_empty_file_text = "This file is empty (0 bytes): there is no photo in it to compress.";

// The refusal record of a photo: `originalPath` the name as given,
// `originalSize` its byte count, `error` the sentence, everything else
// empty, zero or false, "encoded".
model::CompressionResult refusal_result(std::string_view filename, std::uint64_t size, std::string_view sentence);

// Nothing when the photo is accepted; otherwise the refusal of the first
// test that matches, in this order: no bytes at all (k_empty_file_text: a
// photo handed over in memory has no cloud copy to wait for), AVIF (by content, or the extension
// "avif" in any case), GIF, JPEG XL, animated PNG, animated WebP,
// multi-page TIFF (all by content), a RAW camera extension (by name), more
// than k_max_staged_bytes bytes. The extension is that of the name's last
// path component ("/" and "\" both separate).
std::optional<model::CompressionResult> validate_import(std::string_view filename,
                                                        std::span<const std::uint8_t> bytes);

}  // namespace prv::batch
