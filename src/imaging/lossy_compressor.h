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
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "imaging/image.h"
#include "imaging/sized_picture.h"
#include "model/compression.h"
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

// One photo for the lossy encoder.
struct JpegJob {
    std::filesystem::path source;         // the staged working copy
    std::filesystem::path output_folder;  // the working output folder
    float quality = 82.0f;                // mapped by jpeg_library_quality
    std::optional<std::uint32_t> max_width;   // box; a missing side is unbounded
    std::optional<std::uint32_t> max_height;
    bool strip_exif = true;  // no EXIF in what is delivered
    std::uint64_t run_id = 0;
    std::optional<std::uint16_t> dpi;  // requested print density
    // Asked when the photo is to be resized: whether an idle thread of the
    // caller's pool may carry a second band of the resize (empty: never).
    std::function<bool()> spare_thread;
    // The working copy's picture, handed over by the resize pass: it stands
    // in for reading and decoding the file while the file still carries the
    // stamp it was written with (empty: the file is read as usual).
    std::shared_ptr<SizedPicture> sized;
};

// Reads, decodes (upright) and, when it exceeds the box, shrinks the photo;
// encodes it as JPEG ("<stem>_compressed.jpg", the source's ICC profile
// kept), or, with a density and transparent pixels, as an optimised RGBA PNG
// with pHYs ("<stem>_compressed.png"); claims and writes that name, writes
// one line to standard error (see size_line, tag "compress"), and then, when
// jpeg_keeps_source says so, writes the source's bytes (EXIF stripped when
// asked) over it. A kept source is labelled "unchanged" or
// "metadataStripped" by comparing the bytes written with the source, with
// `preservedOriginal` and `alreadyOptimised` true. Errors, each followed by
// the underlying text where the text ends in ": ": "Image read failed: ",
// the dimension and decode texts unchanged, "Image encode failed: ",
// "Failed to encode PNG header: ", "Failed to encode PNG pixels: ", "Failed
// to optimize PNG: ", "Invalid file name (no file stem): " with the path,
// "Failed to create output dir: ", "Write output failed: ", "Failed to write
// fallback output: ".
Result<model::CompressionResult> compress_jpeg_file(const JpegJob& job);

// The entry the batch worker calls. One build serves every processor, so
// this is compress_jpeg_file.
Result<model::CompressionResult> compress_jpeg_file_simd(const JpegJob& job);

}  // namespace prv::imaging
