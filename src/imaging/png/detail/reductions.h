#pragma once
// Inside the PNG code: the lossless reductions of an image's storage. Every
// pixel reads back exactly as before (after PNG's own expansion to RGBA);
// only the colour type, bit depth, palette and transparency chunk change.
// Thread safety: pure functions.

#include "imaging/png/detail/raw_image.h"

namespace prv::imaging::png::detail {

struct ReductionRules {
    // An ICC profile describes either grey or colour samples, and a decoder
    // ignores one that does not match the colour type (the colours would
    // shift). When the file carries one, grey stays grey and colour (a
    // palette included) stays colour.
    bool keep_colour_family = false;
};

// The smallest storage form found: 16 to 8 bits when every sample's two
// bytes are equal; alpha dropped when every pixel is opaque, or replaced by
// a single transparent key colour when that is exact; colour to grey when
// R = G = B everywhere; a palette (with a rebuilt tRNS) when there are at
// most 256 distinct colours; the lowest bit depth that holds every grey
// level or palette index. Gives the image back unchanged when nothing wins
// or when a palette index lies outside the palette.
RawImage reduce(RawImage image, const ReductionRules& rules);

}  // namespace prv::imaging::png::detail
