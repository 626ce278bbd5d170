#pragma once
// PNG through libpng: the IHDR size, the full decode in the photo's own
// colour type (8 or 16 bit; palettes expand, tRNS becomes alpha), the EXIF
// orientation of an eXIf chunk (reported, not applied), and a fast encoder.
// Thread safety: stateless; each call owns its codec state.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/decode.h"
#include "imaging/image.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> png_dimensions(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> png_decode(std::span<const std::uint8_t> bytes);

// The image as a PNG in its own colour type (grey, grey + alpha, RGB, RGBA at
// 8 or 16 bits; float samples are written as 16-bit), with zlib's fastest
// level and adaptive row filters, no ancillary chunks. Errors carry libpng's
// text.
Result<std::vector<std::uint8_t>> encode_png_fast(const Image& image);

}  // namespace prv::imaging::codecs
