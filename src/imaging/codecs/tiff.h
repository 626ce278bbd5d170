#pragma once
// TIFF through libtiff: the first directory's size and its full decode in the
// photo's own colour type where it is plain (8/16-bit grey or RGB with or
// without alpha, 32-bit float RGB/RGBA; in strips or tiles, interleaved or
// one plane per channel), other layouts (palette, CMYK, YCbCr, bilevel,
// several extra samples) through libtiff's RGBA reader to 8-bit RGB/RGBA,
// with the orientation tag (reported, not applied). Alpha always comes back
// straight: colour stored premultiplied is divided out again.
// Thread safety: stateless; each call owns its handle.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> tiff_dimensions(std::span<const std::uint8_t> bytes);
Result<HeaderFacts> tiff_header_facts(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> tiff_decode(std::span<const std::uint8_t> bytes);

// The first directory's ICC profile tag, nullopt when there is none or the
// file cannot be opened.
std::optional<std::vector<std::uint8_t>> tiff_icc_profile(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging::codecs
