#pragma once
// Measuring and decoding a photo held in memory, within the program's limits,
// with the photo's EXIF orientation applied to its pixels.
// Thread safety: stateless; callable from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "imaging/format_detect.h"
#include "imaging/image.h"
#include "imaging/resample.h"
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
// `full_size` is the photo's own upright size: the image's size, unless the
// photo was decoded toward a smaller resample target (see
// decode_source_toward), when the image may be smaller and `span` says how
// much of its pixel grid the photo covers (a resample must map the span).
struct DecodedPhoto {
    Image image;
    std::uint8_t orientation = 1;
    Dimensions full_size;
    PhotoSpan span;
};

// The upright size a caller will resample a photo of the given upright size
// to; nullopt when it keeps the photo's size.
using ResampleTarget = std::function<std::optional<Dimensions>(Dimensions upright)>;

// Whether a decoder that scales while decoding may reduce a photo of size
// `photo` that will be resampled to `target`: only when the target is at most
// half the photo on both sides, so that the final resample still shrinks by
// at least two and keeps the detail a reduced decode blurs.
bool worth_reducing(Dimensions photo, Dimensions target);

// The JPEG decoder's scale, in eighths (libjpeg's M/8, sides rounded up), for
// a photo of size `photo` resampled to `target`: the smallest M whose output
// is still at least twice the target on both sides; 8 (no reduction) unless
// worth_reducing.
std::uint32_t jpeg_reduced_eighths(Dimensions photo, Dimensions target);

// A photo's size decoded at M/8, sides rounded up as libjpeg rounds them.
Dimensions jpeg_scaled_size(Dimensions photo, std::uint32_t eighths);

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

// decode_source, with the same limits, texts and upright result, for a photo
// that will be resampled to `target(upright size)`: JPEG and opaque still
// WebP photos are decoded reduced (libjpeg-turbo's DCT scaling, libwebp's
// scaled decoding) where worth_reducing says so, to a size at least twice the
// target on both sides, so the caller's resample to the target loses nothing
// it would have kept. `full_size` holds the size the resample must be
// computed from; every other format, and a target left unset, decode whole.
Result<DecodedPhoto> decode_source_toward(std::span<const std::uint8_t> bytes, const ResampleTarget& target);

// The pixel limits alone, in the order and with the texts of decode_source.
Result<void> check_decode_limits(Dimensions dimensions);

}  // namespace prv::imaging
