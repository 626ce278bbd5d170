#pragma once
// Photos made in code for the imaging tests: pixel patterns and small
// encoders for every input format, with the knobs the tests need (EXIF
// orientation, palettes, transparency, bit depth), byte builders for
// hand-made container files, and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/image.h"
#include "imaging/sizing.h"

namespace prv::imaging::fixtures {

using Bytes = std::vector<std::uint8_t>;

// A smooth gradient with a little deterministic noise, any layout.
Image gradient(std::uint32_t width, std::uint32_t height, int channels, SampleType type, std::uint32_t seed = 1);
// Every sample set to `value` (0..1 of the type's range; alpha too).
Image constant(std::uint32_t width, std::uint32_t height, int channels, SampleType type, float value);

// An 8-bit ramp: sample c of pixel (x, y) is x·steps.x + y·steps.y +
// c·steps.channel, modulo 256; the alpha channel, when there is one, holds
// `alpha`.
struct RampSteps {
    std::uint32_t x = 7;
    std::uint32_t y = 3;
    std::uint32_t channel = 50;
};
Image ramp(std::uint32_t width, std::uint32_t height, int channels, std::uint8_t alpha = 255, RampSteps steps = {});

// 8-bit noise: one draw of a fixed linear congruential sequence started at
// `seed` per sample, in memory order. With `alpha`, the alpha samples hold
// that value instead (their draws are still taken).
Image noise(std::uint32_t width, std::uint32_t height, int channels, std::uint32_t seed,
            std::optional<std::uint8_t> alpha = std::nullopt);

// The whole file (empty when it cannot be read); writing creates or replaces it.
Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// Byte builders for hand-made containers.
Bytes bytes(std::string_view text);
Bytes cat(std::initializer_list<Bytes> parts);
Bytes le32(std::uint32_t v);
Bytes be32(std::uint32_t v);
// A JPEG marker segment: FF, marker, big-endian length (payload + 2), payload.
Bytes jpeg_segment(std::uint8_t marker, const Bytes& payload);
// A RIFF chunk: tag, little-endian size, payload and its pad byte.
Bytes riff_chunk(std::string_view tag, const Bytes& payload);
// A RIFF file of form WEBP holding the chunks.
Bytes webp_riff(std::initializer_list<Bytes> chunks);

// A TIFF-layout EXIF block ("Exif\0\0" prefix optional) holding one
// orientation tag.
Bytes exif_block(std::uint16_t orientation, bool big_endian = false, bool with_prefix = true);

// Grey or RGB 8-bit JPEG; `orientation` > 0 adds an APP1 EXIF segment.
Bytes encode_jpeg(const Image& image, int quality = 90, std::uint16_t orientation = 0);

// A CMYK JPEG (4 components, with libjpeg's Adobe marker) whose every pixel
// stores `cmyk` as given.
Bytes encode_cmyk_jpeg(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t, 4> cmyk,
                       int quality = 100);

// Sizing options for a box of bw x bh in `mode`.
SizingOptions sizing_options(SizingMode mode, std::uint32_t bw, std::uint32_t bh, bool enlarge = false,
                             PaddingColor padding = PaddingColor::white(), bool keeps_transparency = false);

enum class PngRowFilter { chosen_by_libpng, none, sub, up, average, paeth };

struct PngOptions {
    bool palette = false;           // 8-bit RGB(A) image written as a palette
    bool trns = false;              // with a tRNS chunk (palette alpha or a grey/RGB key of 0)
    std::uint16_t orientation = 0;  // > 0 adds an eXIf chunk
    bool exif_after_idat = false;
    bool interlaced = false;
    Bytes icc_profile;  // written in an iCCP chunk when not empty
    PngRowFilter filter = PngRowFilter::chosen_by_libpng;  // one filter for every row
};
Bytes encode_png(const Image& image, const PngOptions& options = {});

// A PNG with only a signature and an IHDR of the given header values.
Bytes png_header_only(std::uint32_t width, std::uint32_t height, int bit_depth = 8, int color_type = 2);

// Lossless WebP of an 8-bit RGB or RGBA image; `orientation` > 0 adds EXIF.
Bytes encode_webp(const Image& image, std::uint16_t orientation = 0);

// Uncompressed (or LZW) TIFF in the image's own layout; `pages` directories.
Bytes encode_tiff(const Image& image, std::uint16_t orientation = 0, int pages = 1, bool lzw = false);

struct TiffOptions {
    std::uint16_t orientation = 0;
    bool lzw = false;
    std::uint32_t tile = 0;         // > 0: square tiles of this side (a multiple of 16), else strips
    bool planar = false;            // one plane per channel instead of interleaved samples
    bool associated_alpha = false;  // the alpha is marked premultiplied (the samples are stored as given)
    bool spot_channel = false;      // strips only: one more extra sample (all 0) after the alpha
    Bytes icc_profile;              // written in the ICC profile tag when not empty
};
Bytes encode_tiff(const Image& image, const TiffOptions& options);

// A GIF of an 8-bit RGB image quantised to the colours it has (at most 256),
// with index `transparent_index` (-1: none) transparent.
Bytes encode_gif(const Image& image, int transparent_index = -1, bool interlaced = false);

struct BmpOptions {
    int bpp = 24;                  // 1, 4, 8, 16, 24, 32
    std::uint32_t header = 40;     // 12, 40, 108, 124
    bool top_down = false;
    bool bitfields = false;        // 16/32: BI_BITFIELDS with 5-6-5 or 8-8-8-8
    bool alpha = false;            // 32: alpha mask present
    int rle = 0;                   // 4 or 8
    Bytes icc_profile;             // header 124: embedded after the pixels
};
// A BMP of an 8-bit RGB(A) image; paletted depths use the image's grey
// value (channel 0) scaled into the palette.
Bytes encode_bmp(const Image& image, const BmpOptions& options = {});

// A small ICC profile that decoders accept: a version 2 display profile
// header for `colour_space` ("RGB " or "GRAY") with a D50 illuminant and an
// empty tag table, followed by `size` - 132 bytes of filler that tell one
// profile from another (seeded by `seed`). `size` is a multiple of 4.
Bytes icc_profile(std::string_view colour_space, std::size_t size = 560, std::uint32_t seed = 1);

// Maximum absolute difference of two images of the same layout, in samples.
double max_difference(const Image& a, const Image& b);

}  // namespace prv::imaging::fixtures
