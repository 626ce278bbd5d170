#pragma once
// WebP through libwebp and its demuxer: the canvas size, the full decode to
// 8-bit RGB or RGBA (the first frame of an animation), and the EXIF
// orientation of the EXIF chunk (reported, not applied).
// Thread safety: stateless; each call owns its decoder.

#include <cstdint>
#include <span>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> webp_dimensions(std::span<const std::uint8_t> bytes);
Result<HeaderFacts> webp_header_facts(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> webp_decode(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging::codecs
