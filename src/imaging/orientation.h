#pragma once
// EXIF orientation: reading the tag from an EXIF block and turning pixels
// upright as the EXIF standard defines the eight values.
// Thread safety: stateless.

#include <cstdint>
#include <span>

#include "imaging/image.h"

namespace prv::imaging {

// The orientation tag (0x0112) of the first image directory of an EXIF block
// in TIFF layout, with or without the leading "Exif\0\0". Answers 1 when the
// block is malformed, has no such tag or holds a value outside 1..8. Reads
// only inside `exif`.
std::uint8_t exif_orientation(std::span<const std::uint8_t> exif);

// The photo turned upright: 2 mirror left-right, 3 rotate 180°, 4 mirror
// top-bottom, 5 mirror along the main diagonal, 6 rotate 90° clockwise, 7
// mirror along the other diagonal, 8 rotate 90° counter-clockwise; 5 to 8 swap
// width and height. 1 and any other value give the photo back unchanged.
Image apply_orientation(Image image, std::uint8_t orientation);

}  // namespace prv::imaging
