#pragma once
// GIF through giflib: the logical screen size and the first frame composed
// onto a transparent screen as 8-bit RGBA.
// Thread safety: stateless; each call owns its decoder.

#include <cstdint>
#include <span>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> gif_dimensions(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> gif_decode(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging::codecs
