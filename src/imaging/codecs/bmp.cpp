/*
 * Reads BMP data from memory and turns it into 8-bit RGB or RGBA pixels. The header is parsed into
 * plain numbers first; a second step rejects combinations the pixel loops cannot handle and
 * settles the bit masks. Decoding then goes through the size limits, the palette, the memory test
 * and the pixel rows, with run-length data expanded to indices beforehand. The size and header
 * queries stop before the pixels, and the embedded colour profile is looked up straight from the
 * bytes.
 */
#include "imaging/codecs/bmp.h"

#include <array>
#include <cstring>
#include <vector>

#include "imaging/codecs/codec_common.h"
#include "util/byte_order.h"

namespace prv::imaging::codecs {

namespace {

constexpr const char* k_format = "Bmp";

constexpr std::uint32_t k_bi_rgb = 0, k_bi_rle8 = 1, k_bi_rle4 = 2, k_bi_bitfields = 3, k_bi_alphabitfields = 6;


// One colour field of a 16 or 32-bit pixel. Mask 0x7c00 gives shift 10 and max 31, so a field of
// 16 becomes (16 * 255 + 15) / 31 = 132. A mask of 0 means the field is absent and reads as 0.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    static Channel from(std::uint32_t mask) {
        Channel c;
        c.mask = mask;
        // Without this return the loop below would find no set bit to stop at, and max would be 0,
        // the divisor in get().
        if (mask == 0) return c;
        while (((mask >> c.shift) & 1u) == 0) ++c.shift;
        c.max = mask >> c.shift;
        return c;
    }
    // The field scaled to 0..255, rounding to nearest.
    std::uint8_t get(std::uint32_t v) const {
        if (mask == 0) return 0;
        std::uint64_t f = (v & mask) >> shift;
        return static_cast<std::uint8_t>((f * 255 + max / 2) / max);
    }
};

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    std::uint32_t bpp = 0;
    std::uint32_t compression = k_bi_rgb;
    std::uint32_t data_offset = 0;
    std::uint32_t info_size = 0;
    std::uint32_t colors_used = 0;
    bool core = false;
    std::array<std::uint32_t, 4> masks{};  // r, g, b, a
    bool has_masks = false;
};

// Reads the raw fields and checks only what is needed to read them and to have a non-empty size;
// read_layout judges compression and depth.
Result<Header> parse_header(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < 18 || b[0] != 'B' || b[1] != 'M') return fail(format_error(k_format, "invalid BMP signature"));
    Header h;
    h.data_offset = util::load_le32(&b[10]);
    h.info_size = util::load_le32(&b[14]);
    if (h.info_size != 12 && h.info_size != 40 && h.info_size != 52 && h.info_size != 56 && h.info_size != 64 &&
        h.info_size != 108 && h.info_size != 124) {
        return fail(format_error(k_format, "unsupported header size"));
    }
    if (n < 14 + std::size_t{h.info_size}) return fail(format_error(k_format, "truncated header"));
    const std::uint8_t* p = &b[14];
    std::int64_t height;
    // The 12-byte header holds unsigned 16-bit sides and neither compression nor colour count, so
    // those keep their defaults and the rows are bottom-up.
    if (h.info_size == 12) {
        h.core = true;
        h.width = util::load_le16(p + 4);
        height = util::load_le16(p + 6);
        h.bpp = util::load_le16(p + 10);
    } else {
        const auto w = static_cast<std::int32_t>(util::load_le32(p + 4));
        height = static_cast<std::int32_t>(util::load_le32(p + 8));
        if (w <= 0) return fail(format_error(k_format, "invalid width"));
        h.width = static_cast<std::uint32_t>(w);
        h.bpp = util::load_le16(p + 14);
        h.compression = util::load_le32(p + 16);
        h.colors_used = util::load_le32(p + 32);
        // Only these headers hold masks at 40; the 64-byte one is larger but has none there. A
        // 52-byte header ends after the blue mask, so its alpha mask is 0.
        if (h.info_size >= 52 && h.info_size != 64) {
            h.masks = {util::load_le32(p + 40), util::load_le32(p + 44), util::load_le32(p + 48),
                       h.info_size >= 56 ? util::load_le32(p + 52) : 0};
            h.has_masks = true;
        }
    }
    if (height == 0 || h.width == 0) return fail(format_error(k_format, "invalid image size"));
    h.top_down = height < 0;
    // height is 64 bits wide, so even -2147483648 can be negated.
    h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
    return h;
}

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, which gives (120 + 31)
// / 32 = 4 words, or 16 bytes.
std::size_t row_stride(std::uint32_t width, std::uint32_t bpp) {
    return ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
}

// Expands RLE8 or RLE4 data into one palette index per pixel, rows bottom-up
// as stored. Pixels the stream skips keep index 0.
Result<void> expand_rle(std::span<const std::uint8_t> data, bool four_bit, std::uint32_t w, std::uint32_t h,
                        std::vector<std::uint8_t>& out) {
    std::size_t i = 0;
    std::uint32_t x = 0, y = 0;
    // Pixels beyond the right edge are dropped while x still moves on, so an overlong run cannot
    // spill into the next row.
    auto put = [&](std::uint8_t index) {
        if (x < w && y < h) out[static_cast<std::size_t>(y) * w + x] = index;
        ++x;
    };
    // Each round starts with a pair of bytes. Filling the last row does not end the loop: y must
    // reach h or the end-of-bitmap code must come, and data that stops before then is an error.
    while (y < h) {
        if (i + 2 > data.size()) return fail(format_error(k_format, "truncated RLE data"));
        const std::uint8_t count = data[i], value = data[i + 1];
        i += 2;
        if (count > 0) {
            // A 4-bit run alternates the two halves of the byte, high first: count 5 with value
            // 0x12 gives 1, 2, 1, 2, 1.
            for (unsigned k = 0; k < count; ++k) put(four_bit ? ((k & 1) ? (value & 0x0f) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            return {};
        } else if (value == 2) {  // delta
            if (i + 2 > data.size()) return fail(format_error(k_format, "truncated RLE data"));
            x += data[i];
            y += data[i + 1];
            i += 2;
        } else {  // absolute run, padded to a 16-bit boundary
            // A run of 5 pixels takes 3 bytes at 4 bits and 5 bytes at 8 bits; both are odd, so
            // one byte of padding is skipped after them.
            const std::size_t bytes = four_bit ? (value + 1u) / 2u : value;
            if (i + bytes > data.size()) return fail(format_error(k_format, "truncated RLE data"));
            for (unsigned k = 0; k < value; ++k) {
                put(four_bit ? ((k & 1) ? (data[i + k / 2] & 0x0f) : (data[i + k / 2] >> 4)) : data[i + k]);
            }
            i += bytes + (bytes & 1u);
        }
    }
    return {};
}

// The header checked as the decoder needs it, with the bit masks of 16 and
// 32-bit files resolved (the defaults, the header's own, or the masks that
// follow a 40-byte header) and the offset of what follows them.
struct Layout {
    Header header;
    bool rle = false;
    bool paletted = false;
    std::size_t after_header = 0;
    std::array<Channel, 4> fields{};
};

Result<Layout> read_layout(std::span<const std::uint8_t> b) {
    auto parsed = parse_header(b);
    if (!parsed) return fail(parsed.error());
    Layout l;
    Header& h = l.header;
    h = *parsed;

    l.rle = h.compression == k_bi_rle8 || h.compression == k_bi_rle4;
    if (h.compression == k_bi_rle8 && h.bpp != 8) return fail(format_error(k_format, "RLE8 needs 8 bits per pixel"));
    if (h.compression == k_bi_rle4 && h.bpp != 4) return fail(format_error(k_format, "RLE4 needs 4 bits per pixel"));
    if (l.rle && h.top_down) return fail(format_error(k_format, "RLE image stored top-down"));
    if (!l.rle && h.compression != k_bi_rgb && h.compression != k_bi_bitfields && h.compression != k_bi_alphabitfields) {
        return fail(format_error(k_format, "unsupported compression"));
    }
    l.paletted = h.bpp == 1 || h.bpp == 4 || h.bpp == 8;
    if (!l.paletted && h.bpp != 16 && h.bpp != 24 && h.bpp != 32) {
        return fail(format_error(k_format, "unsupported bit depth"));
    }
    const bool bitfields = h.compression == k_bi_bitfields || h.compression == k_bi_alphabitfields;
    if (bitfields && h.bpp != 16 && h.bpp != 32) return fail(format_error(k_format, "bit fields need 16 or 32 bits"));

    // Bit masks follow a 40-byte header; larger headers carry them inside.
    l.after_header = 14 + std::size_t{h.info_size};
    // Three masks after a 40-byte header move after_header from 54 to 66, four move it to 70.
    // Masks already read from a larger header are kept.
    if (bitfields && !h.has_masks) {
        const std::size_t count = h.compression == k_bi_alphabitfields ? 4 : 3;
        if (b.size() < l.after_header + 4 * count) return fail(format_error(k_format, "truncated bit masks"));
        for (std::size_t k = 0; k < count; ++k) h.masks[k] = util::load_le32(&b[l.after_header + 4 * k]);
        if (count == 3) h.masks[3] = 0;
        l.after_header += 4 * count;
    }
    if (h.bpp == 16 || h.bpp == 32) {
        if (!bitfields) {
            // Without bit fields 16-bit pixels are 5-5-5 and 32-bit ones 8-8-8, and the header's
            // colour masks are ignored; only a 32-bit file's alpha mask is taken from it.
            h.masks = h.bpp == 16 ? std::array<std::uint32_t, 4>{0x7c00, 0x03e0, 0x001f, 0}
                                  : std::array<std::uint32_t, 4>{0xff0000, 0xff00, 0xff, h.has_masks ? h.masks[3] : 0};
        }
        if (h.bpp == 16) {
            // Pixels are 16 bits wide, so mask bits above them would never be matched but would
            // raise max and darken the result.
            for (auto& m : h.masks) m &= 0xffff;
        }
        for (int k = 0; k < 4; ++k) l.fields[k] = Channel::from(h.masks[k]);
    }
    return l;
}

}  // namespace

Result<Dimensions> bmp_dimensions(std::span<const std::uint8_t> bytes) {
    auto h = parse_header(bytes);
    if (!h) return fail(h.error());
    return Dimensions{h->width, h->height};
}

// Goes through read_layout, so a file with an unsupported compression or depth fails here, while
// bmp_dimensions still gives its size. Alpha is judged by the mask alone, without reading pixels.
Result<HeaderFacts> bmp_header_facts(std::span<const std::uint8_t> bytes) {
    auto layout = read_layout(bytes);
    if (!layout) return fail(layout.error());
    const Header& h = layout->header;
    return HeaderFacts{{h.width, h.height}, layout->fields[3].mask != 0};
}

Result<DecodedPhoto> bmp_decode(std::span<const std::uint8_t> b) {
    auto size = bmp_dimensions(b);
    if (!size) return fail(size.error());
    // The limits are tested on the bare header, so an oversized photo is refused before its layout
    // is looked at.
    if (auto ok = check_decode_limits(*size); !ok) return fail(ok.error());
    auto layout = read_layout(b);
    if (!layout) return fail(layout.error());
    const Header& h = layout->header;
    const bool rle = layout->rle;
    const bool paletted = layout->paletted;
    const std::size_t after_header = layout->after_header;
    const std::array<Channel, 4>& fields = layout->fields;
    const std::uint32_t w = h.width, ht = h.height;

    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    if (paletted) {
        const std::size_t entry = h.core ? 3 : 4;
        // A colour count of 0 means the full palette, such as 16 entries at 4 bits. Entries the
        // file leaves out stay black, so every index of up to 8 bits has a colour.
        std::size_t count = h.colors_used != 0 ? h.colors_used : (std::size_t{1} << h.bpp);
        if (count > 256) count = 256;
        if (b.size() < after_header + entry * count) return fail(format_error(k_format, "truncated palette"));
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t* e = &b[after_header + entry * k];
            palette[k] = {e[2], e[1], e[0]};
        }
    }

    if (h.data_offset > b.size()) return fail(format_error(k_format, "pixel data offset beyond end of file"));
    const std::span<const std::uint8_t> data = b.subspan(h.data_offset);
    const std::size_t stride = row_stride(w, h.bpp);
    // Dividing instead of multiplying keeps stride * ht from overflowing; stride is at least 4
    // since width and depth are not 0. Run-length data has no fixed size and is checked as it is
    // expanded.
    if (!rle && data.size() / stride < ht) return fail(format_error(k_format, "truncated pixel data"));

    const bool alpha_field = fields[3].mask != 0;
    const int channels = alpha_field ? 4 : 3;
    // The index buffer below takes one byte per pixel, so it is counted in for run-length files.
    if (auto ok = check_before_allocation(w, ht, channels, 1, rle ? std::uint64_t{w} * ht : 0); !ok) {
        return fail(ok.error());
    }

    std::vector<std::uint8_t> indices;
    if (rle) {
        indices.assign(static_cast<std::size_t>(w) * ht, 0);
        if (auto ok = expand_rle(data, h.bpp == 4, w, ht, indices); !ok) return fail(ok.error());
    }

    DecodedPhoto photo;
    photo.image = Image(w, ht, channels, SampleType::u8);
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < ht; ++row) {
        const std::uint32_t y = h.top_down ? row : ht - 1 - row;
        std::uint8_t* d = photo.image.row<std::uint8_t>(y);
        if (rle) {
            const std::uint8_t* s = indices.data() + static_cast<std::size_t>(row) * w;
            for (std::uint32_t x = 0; x < w; ++x, d += 3) std::memcpy(d, palette[s[x]].data(), 3);
            continue;
        }
        const std::uint8_t* s = data.data() + stride * row;
        switch (h.bpp) {
            case 1:
            case 4:
            case 8: {
                const unsigned per_byte = 8 / h.bpp;
                const unsigned mask = (1u << h.bpp) - 1;
                for (std::uint32_t x = 0; x < w; ++x, d += 3) {
                    // The leftmost pixel sits in the highest bits: at 4 bits per pixel, x = 2
                    // reads byte 1 with shift 4 and x = 3 the same byte with shift 0.
                    const unsigned shift = (per_byte - 1 - x % per_byte) * h.bpp;
                    const unsigned index = (s[x / per_byte] >> shift) & mask;
                    std::memcpy(d, palette[index].data(), 3);
                }
                break;
            }
            case 24:
                for (std::uint32_t x = 0; x < w; ++x, d += 3, s += 3) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
                break;
            default:
                for (std::uint32_t x = 0; x < w; ++x, d += channels) {
                    const std::uint32_t v = h.bpp == 16 ? util::load_le16(s + 2 * std::size_t{x})
                                                          : util::load_le32(s + 4 * std::size_t{x});
                    d[0] = fields[0].get(v);
                    d[1] = fields[1].get(v);
                    d[2] = fields[2].get(v);
                    if (alpha_field) {
                        d[3] = fields[3].get(v);
                        any_alpha |= d[3] != 0;
                    }
                }
                break;
        }
    }
    // Many writers fill an alpha mask with zeros they never meant as
    // transparency; a photo whose every alpha is 0 is shown opaque.
    if (alpha_field && !any_alpha) photo.image = convert(photo.image, 3, SampleType::u8);
    return photo;
}

std::optional<std::vector<std::uint8_t>> bmp_icc_profile(std::span<const std::uint8_t> b) {
    // BITMAPV5HEADER: colour space type at 56, profile offset (from the
    // header's start) at 112 and size at 116.
    constexpr std::size_t k_header_at = 14;
    constexpr std::uint32_t k_v5_size = 124;
    constexpr std::uint32_t k_profile_embedded = 0x4D424544;  // "MBED"
    if (b.size() < k_header_at + k_v5_size || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const std::uint8_t* header = b.data() + k_header_at;
    if (util::load_le32(header) != k_v5_size || util::load_le32(header + 56) != k_profile_embedded) return std::nullopt;
    // The sum is made in 64 bits so it cannot wrap, and it is compared with the data size before
    // being subtracted from it, which keeps the length test from wrapping too.
    const std::uint64_t at = k_header_at + std::uint64_t{util::load_le32(header + 112)};
    const std::uint64_t size = util::load_le32(header + 116);
    if (size == 0 || at > b.size() || size > b.size() - at) return std::nullopt;
    return std::vector<std::uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(at),
                                     b.begin() + static_cast<std::ptrdiff_t>(at + size));
}

}  // namespace prv::imaging::codecs
