#pragma once
// Writing pixels as a PNG file in memory: row filters, zlib compression with
// libdeflate and the chunk framing. Shared by the decoding road of the
// lossless encoder, the resize of working copies and the PNG optimiser.
// Thread safety: re-entrant; each thread keeps its own compressor.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/png/png_chunks.h"
#include "util/result.h"

namespace prv::imaging::png {

// The level of a quick write (working copies, the decoding road before the
// optimiser runs).
inline constexpr int k_fast_deflate_level = 1;

// How each row's filter is chosen. adaptive_sum is the classic rule (the
// filter whose output has the smallest sum of absolute signed bytes);
// adaptive_entropy takes the output bytes of lowest order-0 entropy;
// adaptive_bigrams the output with the fewest distinct byte pairs; none
// filters nothing. automatic picks one rule per image among entropy,
// bigrams, none and a trial rule (each row takes the filter whose output a
// quick deflate squeezes smallest), by which compresses best over bands of
// sample rows with a quick deflate. Images below 8 bits per sample are
// always written unfiltered.
enum class RowFilter : std::uint8_t { none, adaptive_sum, adaptive_entropy, adaptive_bigrams, automatic };

// Pixels laid out as PNG stores them: packed rows, sub-byte pixels most
// significant bits first, 16-bit samples big-endian. `palette` holds RGB
// triples (palette images only), `transparency` the tRNS body (empty when
// none).
struct PngPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColourType colour_type = ColourType::rgba;
    std::uint8_t bit_depth = 8;
    std::span<const std::uint8_t> rows;
    std::size_t stride = 0;  // bytes from one row to the next
    std::span<const std::uint8_t> palette;
    std::span<const std::uint8_t> transparency;
};

// An ancillary chunk to write, for example "pHYs" with its 9 bytes.
struct ExtraChunk {
    std::string type;
    std::vector<std::uint8_t> data;
};

struct PngWriteOptions {
    int deflate_level = k_fast_deflate_level;  // 0..12 (libdeflate levels)
    RowFilter filter = RowFilter::adaptive_sum;
    // Written right after IHDR, in this order.
    std::vector<ExtraChunk> extra_chunks;
};

// A complete non-interlaced PNG of `pixels`. Errors: "Invalid pixel layout"
// when the sizes, depth or spans disagree; "Image too large" beyond the
// decode limits; "Compression failed" when libdeflate cannot run.
Result<std::vector<std::uint8_t>> write_png(const PngPixels& pixels, const PngWriteOptions& options = {});

// The image in its own channel layout: 8-bit samples as 8-bit, 16-bit as
// 16-bit, float samples (which PNG cannot hold) as 16-bit after clamping to
// 0..1. Errors as above.
Result<std::vector<std::uint8_t>> write_png(const Image& image, const PngWriteOptions& options = {});

// An iCCP chunk carrying `profile`, deflated, under the name "ICC Profile".
// Errors: "Compression failed" when libdeflate cannot run.
Result<ExtraChunk> iccp_chunk(std::span<const std::uint8_t> profile);

// The quick write of a photo the program reads again (a resized working
// copy, the lossless encoder's input to its optimiser): the fast deflate
// level and adaptive row filters, with `profile` (when given) in an iCCP
// chunk if it suits the photo's colour family (icc_profile_fits), so that
// the photo's colours survive the intermediate file. Errors as write_png.
Result<std::vector<std::uint8_t>> write_working_png(const Image& image, std::span<const std::uint8_t> profile);

// The profile write_working_png embeds for `image`: `profile` when it is
// not empty and suits the image's colour family, else none.
std::optional<std::vector<std::uint8_t>> working_png_profile(const Image& image,
                                                             std::span<const std::uint8_t> profile);

// The 9-byte pHYs body for a density in dots per inch: dpi / 0.0254 pixels
// per metre, rounded half away from zero, on both axes, unit metre.
std::vector<std::uint8_t> phys_for_dpi(std::uint16_t dpi);

}  // namespace prv::imaging::png
