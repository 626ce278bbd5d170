#pragma once
// Files for the intake tests, made in code: small photos of every format,
// the kinds the intake refuses (GIF, JPEG XL, animated PNG and WebP,
// multi-page TIFF, AVIF), and the texts the checks answer, written out here
// independently of the code under test.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/image_fixtures.h"

namespace prv::intake::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes png_photo(std::uint32_t width, std::uint32_t height, int channels = 3);
// `orientation` > 0 stores an EXIF orientation: 5 to 8 show the photo turned.
Bytes jpeg_photo(std::uint32_t width, std::uint32_t height, std::uint16_t orientation = 0);
Bytes tiff_photo(std::uint32_t width, std::uint32_t height, int pages = 1);
Bytes gif_photo(std::uint32_t width, std::uint32_t height);
// A PNG with an acTL chunk `gap` bytes of another chunk after its IHDR.
Bytes animated_png(std::size_t gap = 0);
// A WebP whose first chunk is an animation header.
Bytes animated_webp();
Bytes avif_start();
Bytes jpeg_xl_codestream();
Bytes jpeg_xl_container();
// A JPEG's markers up to its frame header, then bytes that are no JPEG data.
Bytes broken_jpeg();

void write_file(const std::filesystem::path& path, const Bytes& bytes);
// A file of `size` bytes that takes no disk space.
void sparse_file(const std::filesystem::path& path, std::uint64_t size);

// The reason texts.
inline const std::string k_unavailable = "This photo could not be read.";
inline const std::string k_link_refused = "Linked files and folders are not opened for safety.";
inline const std::string k_not_file = "This item is not a photo file.";
inline const std::string k_too_large = "This photo is too large to open safely.";
inline const std::string k_gif =
    "GIF images aren\u2019t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try again.";
inline const std::string k_multipage =
    "Multi-page TIFFs aren\u2019t supported. Please export each page as a separate JPEG, PNG, or WebP and try again.";
inline const std::string k_jpeg_xl =
    "JPEG XL images aren\u2019t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try "
    "again.";
inline const std::string k_animated_png =
    "Animated PNG images aren\u2019t supported for import yet. Please export a still frame as JPEG, PNG, or WebP and "
    "try again.";
inline const std::string k_animated_webp =
    "Animated WebP images aren\u2019t supported for import yet. Please export a still frame as JPEG, PNG, or WebP "
    "and try again.";
inline const std::string k_not_a_photo = "This file is not a supported photo format.";
inline const std::string k_decode_failed = "This photo could not be opened.";
inline const std::string k_ready = "Ready to optimize.";
inline const std::string k_candidate = "Ready for full validation.";

}  // namespace prv::intake::testing
