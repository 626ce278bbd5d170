#pragma once
// WebP through libwebp and its demuxer: the canvas size, the full decode to
// 8-bit RGB or RGBA (the first frame of an animation), and the EXIF
// orientation of the EXIF chunk (reported, not applied). Given a resample
// target that worth_reducing accepts, an opaque still photo is decoded by
// libwebp's scaler straight to twice the target (stored orientation), its
// own size reported in full_size.
// Thread safety: stateless; each call owns its decoder.

#include <cstdint>
#include <span>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> webp_dimensions(std::span<const std::uint8_t> bytes);
Result<HeaderFacts> webp_header_facts(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> webp_decode(std::span<const std::uint8_t> bytes, const ResampleTarget& target = {});

}  // namespace prv::imaging::codecs
