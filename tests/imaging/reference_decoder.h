#pragma once
// A second opinion on decoded pixels: a photo decoded by ImageMagick's
// `convert` (installed by scripts/install-deps), an independent decoder, as
// 16-bit RGBA, and our own photo compared with it.
// Thread safety: none needed (tests); each call uses its own folder.

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace prv::imaging::testing {

struct ReferencePixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint16_t> rgba;  // width * height * 4 samples
    std::string error;                // empty when ImageMagick decoded the file
};

// The first image of `file` (no orientation applied), as ImageMagick shows it.
ReferencePixels decode_with_imagemagick(const std::vector<std::uint8_t>& file);

// `file` rewritten by ImageMagick's `convert` with `options` (for example
// "-define tiff:tile-geometry=16x16") into `format` ("tiff"); empty when it
// failed. Files as a common tool writes them.
std::vector<std::uint8_t> convert_with_imagemagick(const std::vector<std::uint8_t>& file, const std::string& options,
                                                   const std::string& format);

// The ICC profile ImageMagick finds in `file` (empty when none).
std::vector<std::uint8_t> icc_profile_with_imagemagick(const std::vector<std::uint8_t>& file);

// The reference as a 16-bit RGBA image (empty when it holds an error).
Image reference_image(const ReferencePixels& reference);

// The largest difference between `ours` (converted to 16-bit RGBA) and the
// reference, in 16-bit sample units; -1 when the sizes differ.
double difference_from_reference(const Image& ours, const ReferencePixels& reference);

}  // namespace prv::imaging::testing
