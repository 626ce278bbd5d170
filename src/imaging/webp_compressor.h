#pragma once
// The WebP encoder: one staged photo becomes a lossy or lossless WebP in the
// output folder, with the source's ICC profile carried over, or the source's
// own bytes when the WebP is not smaller and nothing forced the conversion.
// Also the delivery arithmetic the other encoders share.
// Thread safety: every function may run on any thread, several photos at
// once; file reads and writes go through the blocking I/O pool, so the
// per-photo entry must not run on an I/O pool thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/decode.h"
#include "imaging/image.h"
#include "imaging/sized_picture.h"
#include "imaging/output_name.h"  // reduction_percent, shared by the encoders
#include "model/compression.h"
#include "util/result.h"

namespace prv::imaging {

// A photo's side may not exceed this in a WebP.
inline constexpr std::uint32_t k_webp_max_side = 16'383;

// The lossy quality handed to libwebp: the request clamped into 0..100 (NaN
// gives 0), since settings do not range-check it.
float webp_quality(float quality);

struct WebpEncodeOptions {
    float quality = 75.0f;  // lossy only; clamped by webp_quality
    bool lossless = false;
    // libwebp's one extra thread (its analysis and alpha run beside the main
    // pass); the bytes are the same either way.
    bool extra_thread = false;
};

// `image` as a WebP, through libwebp's defaults (method 4) with the
// quality, and alpha compressed in lossy mode. Any sample type and channel
// count is taken (8-bit RGB and RGBA as they are, others converted to 8-bit
// RGBA). The output is the encoder's own
// (no ICC, and a lossy image with alpha may still lack its VP8X chunk; see
// ensure_vp8x_for_alpha). Errors: the size-limit text when a side exceeds
// k_webp_max_side; "WebP encoding failed: " followed by libwebp's reason.
Result<std::vector<std::uint8_t>> encode_webp(const Image& image, const WebpEncodeOptions& options);

// "Image dimensions W×H exceed the WebP maximum of 16383 pixels."
std::string webp_limit_text(std::uint32_t width, std::uint32_t height);

// Which bytes the WebP encoder delivers.
enum class WebpDelivery : std::uint8_t {
    encoded,           // the WebP, under the "_compressed.webp" name
    source_unchanged,  // the source's bytes, under its own format's extension
    source_stripped,   // the source's bytes without EXIF, likewise
};

struct WebpDeliveryFacts {
    std::uint64_t original_size = 0;
    std::uint64_t encoded_size = 0;
    bool geometry_changed = false;
    bool format_explicitly_requested = false;
    bool source_is_webp = false;
    bool strip_exif = false;
    // False when EXIF stripping was asked but the source's container could
    // not be parsed: its EXIF would stay, so the source is not delivered.
    bool source_strippable = true;
    // The decoder turned the photo upright by its EXIF orientation. Stripping
    // the source's EXIF would drop that orientation and show the kept photo
    // turned wrong, so with `strip_exif` the upright encoding is delivered.
    bool orientation_applied = false;
};

// The first that applies: a smaller encoding is delivered; so is any
// encoding when the geometry changed or another format was explicitly asked
// for (a WebP source asked to become WebP keeps its bytes); otherwise the
// source is kept, stripped when `strip_exif` (or, when it cannot be stripped
// or stripping would lose the orientation it was turned upright by, the
// encoding is delivered after all).
WebpDelivery choose_webp_delivery(const WebpDeliveryFacts& facts);

// The encoders' resize: only when a box side is given and the photo exceeds
// the box (a missing side counts as 4,294,967,295) is it scaled down into it
// with resize_to_fit_box; otherwise it comes back as it is. Never enlarges.
Image fit_in_box(Image image, std::optional<std::uint32_t> max_width, std::optional<std::uint32_t> max_height);

// fit_in_box for a decoded photo whose image may hold it reduced
// (decode_source_toward with fit_in_box_target): the size is the one the
// whole photo would get, only the resample reads the reduced pixels. When
// the photo is resampled and `spare_thread` (if given) grants an idle
// thread, the resample runs in two bands of rows, one on a thread of its own
// (see resize_lanczos3_in_bands); the pixels are the same.
Image fit_in_box(DecodedPhoto photo, std::optional<std::uint32_t> max_width, std::optional<std::uint32_t> max_height,
                 const std::function<bool()>& spare_thread = {});

// The size fit_in_box gives a photo of upright size `photo`, as a decoder's
// resample target (nullopt when it keeps the photo's size).
ResampleTarget fit_in_box_target(std::optional<std::uint32_t> max_width, std::optional<std::uint32_t> max_height);

// One photo for the WebP encoder.
struct WebpJob {
    std::filesystem::path source;         // the staged working copy
    std::filesystem::path output_folder;  // the working output folder
    float quality = 75.0f;                // lossy quality; clamped into 0..100
    bool lossless = false;
    std::optional<std::uint32_t> max_width;   // box; a missing side is unbounded
    std::optional<std::uint32_t> max_height;
    bool strip_exif = true;  // no EXIF in what is delivered
    std::uint64_t run_id = 0;
    bool format_explicitly_requested = false;
    // Asked before the resize and again before the encode: whether an idle
    // thread of the caller's pool may carry a second band of the resize and
    // libwebp's extra thread (empty: never).
    std::function<bool()> spare_thread;
    // The working copy's picture, handed over by the resize pass: it stands
    // in for reading and decoding the file while the file still carries the
    // stamp it was written with (empty: the file is read as usual).
    std::shared_ptr<SizedPicture> sized;
};

// Reads, decodes and (when it exceeds the box) shrinks the photo, encodes it
// as WebP with the source's ICC profile, writes one line to standard error
// (see size_line, tag "webp_compress") and delivers either the WebP
// ("<stem>_compressed.webp") or, per choose_webp_delivery, the source's own
// bytes under its own format's extension. The delivered name is claimed, so
// photos with the same stem never overwrite each other. A kept source is
// labelled "unchanged" or "metadataStripped" by comparing the bytes written
// with the source. Errors, each followed by the underlying text where the
// text ends in ": ": "Failed to read image: ", "Failed to decode image: ",
// the size-limit text, "WebP encoding failed: ", "Invalid file name (no file
// stem): " with the path, "WebP encoder returned empty output", "Failed to
// create output dir: ", "Failed to write output: ", "Failed to write
// fallback output: ", "Failed to write stripped output: ".
Result<model::CompressionResult> compress_webp_file(const WebpJob& job);

// The entry the batch worker calls. One build serves every processor, so
// this is compress_webp_file.
Result<model::CompressionResult> compress_webp_file_dispatch(const WebpJob& job);

// The extension a kept source is delivered under: "png", "jpg", "gif",
// "webp", "tiff" or "bmp" by the content's signature; otherwise the source
// path's own extension when it is valid text, else "img".
std::string kept_source_extension(std::span<const std::uint8_t> source_bytes, const std::filesystem::path& source);

}  // namespace prv::imaging
