#pragma once
// PNG through libpng: the IHDR size, the full decode in the photo's own
// colour type (8 or 16 bit; palettes expand, tRNS becomes alpha), the EXIF
// orientation of an eXIf chunk (reported, not applied). PNG files are
// written by imaging/png/png_writer.h.
// Thread safety: stateless; each call owns its codec state.

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/decode.h"
#include "util/result.h"

namespace prv::imaging::codecs {

Result<Dimensions> png_dimensions(std::span<const std::uint8_t> bytes);
Result<HeaderFacts> png_header_facts(std::span<const std::uint8_t> bytes);
Result<DecodedPhoto> png_decode(std::span<const std::uint8_t> bytes);

}  // namespace prv::imaging::codecs
