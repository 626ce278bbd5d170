#pragma once
// Measuring and decoding a photo held in memory, within the program's limits,
// with the photo's EXIF orientation applied to its pixels.
// Thread safety: stateless; callable from any thread.

#include <cstdint>
#include <span>

#include "imaging/format_detect.h"
#include "imaging/image.h"
#include "util/result.h"

namespace prv::imaging {

// Largest side and pixel count a photo may have (equal passes).
inline constexpr std::uint32_t k_max_side = 32'768;
inline constexpr std::uint64_t k_max_pixels = 100'000'000;
// Largest amount of memory one decode may ask for, computed from the header.
inline constexpr std::uint64_t k_max_decoder_bytes = 536'870'912;

struct Dimensions {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Dimensions&, const Dimensions&) = default;
};

// What a decoder learns from a photo's header alone.
struct HeaderFacts {
    Dimensions size;
    // The decoder's colour type carries alpha (the pixels may still all be
    // opaque): PNG grey + alpha, RGBA, or any colour type with a tRNS chunk
    // before the image data; WebP with its alpha flag or alpha bit; TIFF with
    // extra samples; BMP with an alpha mask; GIF always; JPEG never.
    bool has_alpha = false;
    friend bool operator==(const HeaderFacts&, const HeaderFacts&) = default;
};

// A decoded photo, already turned upright, and the EXIF orientation (1..8)
// that was read and applied; 1 when the photo records none or it is unreadable.
struct DecodedPhoto {
    Image image;
    std::uint8_t orientation = 1;
};

// Width and height from the header alone (no orientation applied). Errors:
// "Image dimension read failed: <decoder text>" (unknown format included).
Result<Dimensions> read_image_dimensions(std::span<const std::uint8_t> bytes);

// The header as the decoder for `format` reads it, whatever the content is
// (bytes of another format are refused by that decoder). Reads nothing past
// the header: for PNG the chunks before the first IDAT. Bytes that end
// inside the header are refused, so a caller holding only the start of a file
// may retry with more of it. Errors: "Image dimension read failed: <decoder
// text>".
Result<HeaderFacts> read_header_facts(std::span<const std::uint8_t> bytes, ImageFormat format);

// Whether the program has a decoder for the format (reads and decodes
// refuse every other format whatever the bytes).
bool has_decoder(ImageFormat format);

// The whole photo in its own colour type (8/16-bit grey, grey + alpha, RGB,
// RGBA; 32-bit float RGB/RGBA where the source has it; palettes expand, PNG
// transparency becomes alpha), upright. The side and pixel-count limits and the
// decoder memory limit are tested from the header before pixels are allocated.
// Errors: read_image_dimensions's text unchanged; "Image dimensions too large:
// W×H exceeds the 32768 pixel limit."; "Image too large: N million pixels
// exceeds the 100 million pixel limit."; "Image decode failed: <decoder
// text>", where a malformed file's text contains "Format error decoding".
Result<DecodedPhoto> decode_source(std::span<const std::uint8_t> bytes);

// The pixel limits alone, in the order and with the texts of decode_source.
Result<void> check_decode_limits(Dimensions dimensions);

}  // namespace prv::imaging
