/*
 * Turns packed pixel rows or an Image into a complete PNG file in memory. The Image overload of
 * write_png describes its samples as PngPixels, converting them where PNG needs it, and hands over
 * to the PngPixels overload, which checks the layout, has the rows filtered and compressed, and
 * frames the chunks in file order. The profile and density helpers prepare ancillary chunk data,
 * and write_working_png combines them with quick settings. PngPixels only views its memory, so the
 * buffers behind it must live until the call returns.
 */
#include "imaging/png/png_writer.h"

#include <bit>
#include <cmath>

#include <libdeflate.h>

#include <memory>

#include "imaging/decode.h"
#include "imaging/icc_profile.h"
#include "imaging/png/detail/raw_image.h"
#include "util/byte_order.h"

namespace prv::imaging::png {
namespace {


// The same depths per colour type as parse_header accepts, so a written header can be read back.
bool depth_allowed(ColourType type, std::uint8_t d) {
    switch (type) {
        case ColourType::grey: return d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
        case ColourType::palette: return d == 1 || d == 2 || d == 4 || d == 8;
        default: return d == 8 || d == 16;
    }
}

bool layout_valid(const PngPixels& p) {
    // Zero sides are refused first because `height - 1` below would wrap.
    if (p.width == 0 || p.height == 0 || !depth_allowed(p.colour_type, p.bit_depth)) return false;
    const Header h{p.width, p.height, p.bit_depth, p.colour_type, false};
    const std::uint64_t n = h.row_bytes(p.width);
    if (p.stride < n) return false;
    // The last row needs only its own bytes, not a full stride: two rows of 3 RGB pixels at 8 bits
    // with stride 12 need 12 + 9 = 21 bytes.
    if (p.rows.size() < static_cast<std::uint64_t>(p.stride) * (p.height - 1) + n) return false;
    if (p.colour_type == ColourType::palette) {
        // At most 256 entries of three bytes each, hence 768.
        if (p.palette.empty() || p.palette.size() % 3 != 0 || p.palette.size() > 768) return false;
        // One alpha byte per palette entry. Fewer are allowed, as PNG treats the entries left over
        // as opaque.
        if (p.transparency.size() > p.palette.size() / 3) return false;
    } else if (!p.palette.empty()) {
        return false;
    }
    // A transparent key takes two bytes per sample whatever the bit depth: 2 for grey, 6 for RGB.
    if (p.colour_type == ColourType::grey && !p.transparency.empty() && p.transparency.size() != 2) return false;
    if (p.colour_type == ColourType::rgb && !p.transparency.empty() && p.transparency.size() != 6) return false;
    if ((p.colour_type == ColourType::grey_alpha || p.colour_type == ColourType::rgba) && !p.transparency.empty()) {
        return false;
    }
    return true;
}

ColourType colour_type_for_channels(int channels) {
    switch (channels) {
        case 1: return ColourType::grey;
        case 2: return ColourType::grey_alpha;
        case 3: return ColourType::rgb;
        default: return ColourType::rgba;
    }
}

}  // namespace

std::vector<std::uint8_t> detail::header_chunk_data(const PngPixels& p) {
    // The last three bytes stay zero: deflate compression, the standard filter method and no
    // interlacing. This is why rebuilt files come out non-interlaced.
    std::vector<std::uint8_t> ihdr(13, 0);
    util::store_be32(ihdr.data(), p.width);
    util::store_be32(ihdr.data() + 4, p.height);
    ihdr[8] = p.bit_depth;
    ihdr[9] = static_cast<std::uint8_t>(p.colour_type);
    return ihdr;
}

Result<std::vector<std::uint8_t>> write_png(const PngPixels& pixels, const PngWriteOptions& options) {
    if (!layout_valid(pixels)) return fail("Invalid pixel layout");
    if (auto limits = check_decode_limits(Dimensions{pixels.width, pixels.height}); !limits) {
        // encode_png_with_density matches the starts "Image too large" and "Invalid" to tell
        // header faults from pixel faults, so a change of wording here must be made there too.
        return fail("Image too large: " + limits.error().message);
    }
    auto stream = detail::encode_image_data(pixels, options.deflate_level, options.filter);
    if (!stream) return fail(stream.error());

    std::vector<std::uint8_t> out(k_signature.begin(), k_signature.end());
    out.reserve(stream->size() + 1024);
    append_chunk(out, "IHDR", detail::header_chunk_data(pixels));
    // Extra chunks go ahead of PLTE because PNG requires iCCP to come before it; tRNS in turn must
    // follow PLTE and precede IDAT.
    for (const auto& chunk : options.extra_chunks) {
        if (chunk.type.size() != 4) return fail("Invalid pixel layout");
        append_chunk(out, chunk.type, chunk.data);
    }
    if (pixels.colour_type == ColourType::palette) append_chunk(out, "PLTE", pixels.palette);
    if (!pixels.transparency.empty()) append_chunk(out, "tRNS", pixels.transparency);
    detail::append_idat(out, *stream);
    append_chunk(out, "IEND", {});
    return out;
}

void detail::append_idat(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> stream) {
    // A chunk holds at most 2^31-1 bytes; split well below that.
    constexpr std::size_t k_max_idat = std::size_t{1} << 30;
    std::size_t pos = 0;
    // The body runs at least once, so an empty stream still gives one empty IDAT. A stream of 2^30
    // + 1 bytes gives two chunks. The optimiser predicts this count with its own copy of the split
    // size when it compares sizes, so the two must agree.
    do {
        const std::size_t n = std::min(k_max_idat, stream.size() - pos);
        append_chunk(out, "IDAT", stream.subspan(pos, n));
        pos += n;
    } while (pos < stream.size());
}

Result<std::vector<std::uint8_t>> write_png(const Image& image, const PngWriteOptions& options) {
    if (image.empty()) return fail("Invalid pixel layout");
    PngPixels p;
    p.width = image.width();
    p.height = image.height();
    p.colour_type = colour_type_for_channels(image.channels());
    if (image.sample_type() == SampleType::u8) {
        p.bit_depth = 8;
        // 8-bit samples need no conversion, so the rows are viewed in place rather than copied.
        p.rows = image.bytes();
        p.stride = image.row_bytes();
        return write_png(p, options);
    }
    // PNG stores 16-bit samples big-endian; float samples become 16-bit.
    Image wide = image.sample_type() == SampleType::u16 ? image.clone()
                                                         : convert(image, image.channels(), SampleType::u16);
    // Swapping happens in `wide`, never in the caller's image. On a little-endian machine the
    // sample 0x1234 lies as 34 12 and becomes 12 34.
    if constexpr (std::endian::native == std::endian::little) {
        auto bytes = wide.bytes();
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    }
    p.bit_depth = 16;
    // `p` views `wide`, which therefore has to stay alive until write_png returns.
    p.rows = wide.bytes();
    p.stride = wide.row_bytes();
    return write_png(p, options);
}

Result<ExtraChunk> iccp_chunk(std::span<const std::uint8_t> profile) {
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(libdeflate_alloc_compressor(9),
                                                                                   libdeflate_free_compressor);
    if (!c) return fail("Compression failed");
    // The length is given because the literal contains zero bytes: 11 letters, the terminator and
    // the method byte make 13. Without it the view would stop at the first zero.
    static constexpr std::string_view k_name{"ICC Profile\0\0", 13};  // name, its end, method 0 (zlib)
    ExtraChunk chunk{"iCCP", std::vector<std::uint8_t>(k_name.begin(), k_name.end())};
    // Sized for the worst case after the name, then trimmed to what was written; a result of 0
    // means the compressor could not fit its output.
    chunk.data.resize(k_name.size() + libdeflate_zlib_compress_bound(c.get(), profile.size()));
    const std::size_t written = libdeflate_zlib_compress(c.get(), profile.data(), profile.size(),
                                                         chunk.data.data() + k_name.size(), chunk.data.size() - k_name.size());
    if (written == 0) return fail("Compression failed");
    chunk.data.resize(k_name.size() + written);
    return chunk;
}

Result<std::vector<std::uint8_t>> write_working_png(const Image& image, std::span<const std::uint8_t> profile) {
    PngWriteOptions options;
    options.deflate_level = k_fast_deflate_level;
    options.filter = RowFilter::adaptive_sum;
    // Serves only as a yes or no here; the chunk is built from `profile` itself. A profile that
    // does not suit the image is left out and the write goes on without it.
    if (working_png_profile(image, profile)) {
        auto chunk = iccp_chunk(profile);
        if (!chunk) return fail(chunk.error());
        options.extra_chunks.push_back(std::move(*chunk));
    }
    return write_png(image, options);
}

std::optional<std::vector<std::uint8_t>> working_png_profile(const Image& image,
                                                             std::span<const std::uint8_t> profile) {
    if (profile.empty() || !icc_profile_fits(profile, image.channels())) return std::nullopt;
    return std::vector<std::uint8_t>(profile.begin(), profile.end());
}

std::vector<std::uint8_t> phys_for_dpi(std::uint16_t dpi) {
    // 300 dpi gives 11811.02, stored as 11811; 72 dpi gives 2834.65, stored as 2835. The largest
    // dpi, 65535, gives about 2.58 million, well within 32 bits.
    const auto ppm = static_cast<std::uint32_t>(std::round(static_cast<double>(dpi) / 0.0254));
    std::vector<std::uint8_t> body(9, 0);
    util::store_be32(body.data(), ppm);
    util::store_be32(body.data() + 4, ppm);
    body[8] = 1;
    return body;
}

}  // namespace prv::imaging::png
