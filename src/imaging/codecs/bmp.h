#pragma once
// Our own BMP decoder: BITMAPCOREHEADER and BITMAPINFOHEADER to V5, 1/4/8-bit
// palettes, RLE4 and RLE8, 16/24/32-bit with or without bit fields, bottom-up
// and top-down rows; the output is 8-bit RGB, or RGBA when the file carries
// an alpha mask with at least one non-zero alpha.
// Thread safety: stateless.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> bmp_dimensions(std::span<const std::uint8_t> bytes);
Result<HeaderFacts> bmp_header_facts(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> bmp_decode(std::span<const std::uint8_t> bytes);
// The ICC profile a BITMAPV5HEADER embeds (colour space "MBED", the profile
// at its offset from the header, wholly within the data); nullopt for any
// other BMP, a linked profile (a file name, never followed) included.
std::optional<std::vector<std::uint8_t>> bmp_icc_profile(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging::codecs
