#pragma once
// The lossy encoder: one staged photo becomes a progressive JPEG (libjpeg-
// turbo, 4:2:0, optimised Huffman tables) in the output folder, or, when a
// print density is requested and the photo has transparent pixels, an
// optimised RGBA PNG carrying that density. A JPEG source is delivered as it
// is when its re-encoding is not smaller and nothing forced a new encoding.
// Thread safety: every function may run on any thread, several photos at
// once; file reads and writes go through the blocking I/O pool, so the
// per-photo entry must not run on an I/O pool thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "imaging/image.h"
#include "util/result.h"

namespace prv::imaging {

// The library quality for a requested one: truncated toward zero (a value
// beyond the int range saturates, NaN gives 0), then clamped to 1..100 as
// libjpeg clamps it. 82.9 gives 82, 0 gives 1, 150 gives 100.
int jpeg_library_quality(float quality);

struct JpegEncodeOptions {
    int quality = 75;                           // library quality, 1..100 (clamped)
    std::optional<std::uint16_t> dpi;           // JFIF density in dots per inch
    std::span<const std::uint8_t> icc_profile;  // written as APP2 segments when not empty
};

// `image` as a progressive 4:2:0 JPEG with optimised Huffman tables and the
// quantisation tables scaled by `quality`. Any sample type and channel count
// is taken: grey expands to RGB, 16-bit and float samples are reduced to 8
// bits, and alpha is composited over white. Errors: "Image encode failed: "
// followed by the library's text.
Result<std::vector<std::uint8_t>> encode_jpeg(const Image& image, const JpegEncodeOptions& options);

// What decides whether a JPEG source's own bytes are delivered instead of
// its re-encoding.
struct JpegKeepFacts {
    bool source_is_jpeg = false;
    std::uint64_t original_size = 0;
    std::uint64_t encoded_size = 0;
    bool dpi_requested = false;
    bool resized = false;
    bool orientation_applied = false;  // the decoder turned the photo upright
    bool strip_exif = false;
    // False when EXIF stripping was asked but the source's container could
    // not be parsed: its EXIF would stay, so the source is not delivered.
    bool source_strippable = true;
};

// True when the source is kept: a JPEG whose encoding is not smaller, with no
// density requested, neither resized nor turned upright, and (when EXIF must
// go) a container that can be stripped.
bool jpeg_keeps_source(const JpegKeepFacts& facts);

}  // namespace prv::imaging
