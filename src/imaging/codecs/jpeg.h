#pragma once
// JPEG through libjpeg-turbo: the frame header's size and the decode to 8-bit
// grey or RGB (CMYK is converted to RGB), with the EXIF orientation of the
// APP1 segment (reported, not applied). Given a resample target, the decode
// runs at the reduced DCT scale jpeg_reduced_eighths picks; the photo's own
// size is reported in full_size (stored orientation).
// Thread safety: stateless; each call owns its decoder.

#include <cstdint>
#include <span>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> jpeg_dimensions(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> jpeg_decode(std::span<const std::uint8_t> bytes, const ResampleTarget& target = {});

}  // namespace prv::imaging::codecs
