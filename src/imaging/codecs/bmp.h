#pragma once
// Our own BMP decoder: BITMAPCOREHEADER and BITMAPINFOHEADER to V5, 1/4/8-bit
// palettes, RLE4 and RLE8, 16/24/32-bit with or without bit fields, bottom-up
// and top-down rows; the output is 8-bit RGB, or RGBA when the file carries
// an alpha mask with at least one non-zero alpha.
// Thread safety: stateless.

#include <cstdint>
#include <span>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> bmp_dimensions(std::span<const std::uint8_t> bytes);
Result<HeaderFacts> bmp_header_facts(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> bmp_decode(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging::codecs
