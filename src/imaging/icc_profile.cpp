/*
 * Reads an ICC profile out of five kinds of image file and writes one into a WebP.
 * extract_icc_profile picks a reader by signature, and each reader relies on the size and
 * signature checks made there. The two writers build a new file front to back: the RIFF header, a
 * VP8X chunk, any profile, then the remaining source bytes, with the RIFF size patched once the
 * total is known. For a WebP that starts with ALPH, ensure_vp8x_for_alpha has to run before
 * inject_icc_profile, which accepts only VP8, VP8L or VP8X as the first chunk.
 */
#include "imaging/icc_profile.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "imaging/codecs/bmp.h"
#include "imaging/codecs/tiff.h"
#include "imaging/detail/container_walk.h"
#include "imaging/png/png_chunks.h"
#include "util/byte_order.h"

namespace prv::imaging {

namespace {

using Bytes = std::span<const std::uint8_t>;

bool has_tag(Bytes data, std::size_t offset, std::string_view tag) {
    return offset + tag.size() <= data.size() && std::memcmp(data.data() + offset, tag.data(), tag.size()) == 0;
}


void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }


// Overwrites in place, so `out` must already hold offset + 4 bytes. The value 0x0102 is stored as
// 02 01 00 00.
void set_le32(std::vector<std::uint8_t>& out, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool is_riff_webp(Bytes data) { return has_tag(data, 0, "RIFF") && has_tag(data, 8, "WEBP"); }

// One write per line so that lines from parallel workers do not interleave.
void warn(const char* line) { std::fprintf(stderr, "%s\n", line); }

// Canvas sizes are stored minus one in 24 bits.
void put_vp8x(std::vector<std::uint8_t>& out, std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
    // The payload is one flags byte, three zero bytes and two 3-byte sizes, 10 in all and 18 with
    // the chunk header. Width and height must be at least 1, since 0 - 1 wraps around; a width of
    // 100 is stored as 99.
    put_tag(out, "VP8X");
    util::append_le(out, 10);
    out.push_back(flags);
    out.insert(out.end(), 3, 0);
    util::append_le(out, width - 1, 3);
    util::append_le(out, height - 1, 3);
}

void put_iccp(std::vector<std::uint8_t>& out, Bytes profile) {
    put_tag(out, "ICCP");
    // The size field leaves out the pad byte: a 5-byte profile is recorded as 5 but takes 14 bytes
    // with header and padding.
    util::append_le(out, static_cast<std::uint32_t>(profile.size()));
    out.insert(out.end(), profile.begin(), profile.end());
    if (profile.size() % 2 == 1) out.push_back(0);
}

// The stripper walks the same segments (detail/container_walk.h), so fill
// bytes, standalone markers and a damaged tail are read alike by both.
std::optional<std::vector<std::uint8_t>> jpeg_profile(Bytes data) {
    // `bytes` is a view into the source; nothing is copied until the pieces are in order.
    struct Piece {
        std::uint8_t sequence;
        Bytes bytes;
    };
    std::vector<Piece> pieces;
    static constexpr std::string_view k_icc_id{"ICC_PROFILE\0", 12};
    // 4 bytes of marker and length, the identifier, the sequence number and
    // the count.
    constexpr std::size_t k_header_bytes = 4 + k_icc_id.size() + 2;
    // The loop binds to a member of the returned temporary, which keeps the whole walk alive until
    // the loop ends. `sound` is ignored on purpose of the contract: segments found before any
    // damage still count.
    for (const detail::JpegSegment& segment : detail::walk_jpeg_segments(data, detail::JpegWalkScope::headers).segments) {
        // The size test guards the reads below: 4 + 12 + 2 = 18 bytes put the sequence number at
        // begin + 16 and the profile data at begin + 18. The count at begin + 17 is not compared
        // with the number of pieces found.
        if (segment.marker == 0xE2 && segment.end - segment.begin >= k_header_bytes &&
            has_tag(data, segment.begin + 4, k_icc_id)) {
            pieces.push_back({data[segment.begin + 16], data.subspan(segment.begin + k_header_bytes,
                                                                     segment.end - segment.begin - k_header_bytes)});
        }
    }
    if (pieces.empty()) return std::nullopt;
    // Stable, so pieces with equal numbers stay in file order: 2, 1, 1 becomes the first 1, the
    // second 1, then 2.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.sequence < b.sequence; });
    std::vector<std::uint8_t> profile;
    for (const Piece& piece : pieces) profile.insert(profile.end(), piece.bytes.begin(), piece.bytes.end());
    return profile;
}

// Only the chunks inside the container count: bytes after the end the RIFF
// size gives are not part of the file's picture, whatever they hold.
std::optional<std::vector<std::uint8_t>> webp_profile(Bytes data) {
    for (const detail::RiffChunk& chunk : detail::walk_riff_chunks(data).chunks) {
        if (chunk.tag == "ICCP") {
            // Uses `size` and not `end`, which may include a pad byte that is no part of the
            // profile.
            const auto payload = data.subspan(chunk.begin + 8, chunk.size);
            return std::vector<std::uint8_t>(payload.begin(), payload.end());
        }
    }
    return std::nullopt;
}

// The largest profile taken from a PNG: what 255 APP2 segments of a JPEG
// hold, so that every profile we take can also be written.
constexpr std::size_t k_max_profile_bytes = std::size_t{1} << 24;

std::optional<std::vector<std::uint8_t>> inflate_profile(Bytes stream) {
    std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)> d(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!d) return std::nullopt;
    // The inflated size is not stored, so the buffer grows until it fits.
    std::vector<std::uint8_t> out(std::min<std::size_t>(k_max_profile_bytes, std::max<std::size_t>(4096, stream.size() * 4)));
    // Each round inflates from the start into a buffer twice as large: a 10,000-byte stream tries
    // 40,000 bytes, then 80,000, and so on up to the limit.
    for (;;) {
        std::size_t size = 0;
        const auto r = libdeflate_zlib_decompress(d.get(), stream.data(), stream.size(), out.data(), out.size(), &size);
        if (r == LIBDEFLATE_SUCCESS) {
            out.resize(size);
            return out;
        }
        // Only a lack of space is worth another try; corrupt data would fail the same way at any
        // size.
        if (r != LIBDEFLATE_INSUFFICIENT_SPACE || out.size() == k_max_profile_bytes) return std::nullopt;
        out.resize(std::min(k_max_profile_bytes, out.size() * 2));
    }
}

std::optional<std::vector<std::uint8_t>> png_profile(Bytes data) {
    std::size_t offset = png::k_signature.size();
    while (offset + 12 <= data.size()) {
        const std::uint64_t length = util::load_be32(data.data() + offset);
        // The loop condition guarantees 12 bytes here, so the subtraction cannot wrap, and passing
        // this test means the body and its CRC lie within the data.
        if (length > data.size() - offset - 12) return std::nullopt;
        const std::string_view type(reinterpret_cast<const char*>(data.data() + offset + 4), 4);
        // A profile after the palette or the image data is out of place.
        if (type == "PLTE" || type == "IDAT" || type == "IEND") return std::nullopt;
        const Bytes body = data.subspan(offset + 8, length);
        if (type == "iCCP") {
            if (util::load_be32(body.data() + length) != png::chunk_crc(type, body)) return std::nullopt;
            const auto name_end = std::find(body.begin(), body.end(), std::uint8_t{0});
            const auto name_length = static_cast<std::size_t>(name_end - body.begin());
            // The body is a name, a zero byte, the compression method and the stream: a 3-letter
            // name puts the method at 4 and the stream at 5. With no zero byte the name length
            // equals the body size, so the size test fails before the method is read.
            if (name_length == 0 || name_length > 79 || body.size() < name_length + 2 || body[name_length + 1] != 0) {
                return std::nullopt;
            }
            return inflate_profile(body.subspan(name_length + 2));
        }
        offset += 12 + length;
    }
    return std::nullopt;
}

bool has_png_signature(Bytes data) {
    return data.size() >= png::k_signature.size() && std::equal(png::k_signature.begin(), png::k_signature.end(), data.begin());
}

bool has_tiff_signature(Bytes data) {
    return data.size() >= 8 && (has_tag(data, 0, std::string_view("II*\0", 4)) || has_tag(data, 0, std::string_view("MM\0*", 4)));
}

// The data colour space an ICC header names, when the bytes are one.
std::optional<std::string_view> profile_colour_space(Bytes profile) {
    constexpr std::size_t k_header_bytes = 40;
    if (profile.size() < k_header_bytes || !has_tag(profile, 36, "acsp")) return std::nullopt;
    // A view into `profile`, valid only as long as those bytes are.
    return std::string_view(reinterpret_cast<const char*>(profile.data() + 16), 4);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> extract_icc_profile(Bytes source) {
    if (source.size() >= 6 && source[0] == 0xFF && source[1] == 0xD8) {
        // Tests whether a profile was found, not whether it has bytes, so an empty one is returned
        // too.
        if (auto profile = jpeg_profile(source)) return profile;
    }
    if (source.size() >= 20 && is_riff_webp(source)) return webp_profile(source);
    if (has_png_signature(source)) return png_profile(source);
    if (has_tiff_signature(source)) return codecs::tiff_icc_profile(source);
    if (source.size() >= 2 && source[0] == 'B' && source[1] == 'M') return codecs::bmp_icc_profile(source);
    return std::nullopt;
}

std::vector<std::uint8_t> inject_icc_profile(Bytes webp, Bytes profile, std::uint32_t width, std::uint32_t height) {
    if (webp.size() <= 11 || !is_riff_webp(webp)) {
        warn("Warning: invalid WebP RIFF header, cannot inject ICC");
        return {webp.begin(), webp.end()};
    }
    // 20 bytes cover the first chunk's header, whose size field the VP8X branch reads at 16.
    if (webp.size() <= 19) {
        warn("Warning: truncated WebP, cannot inject ICC");
        return {webp.begin(), webp.end()};
    }

    // Reused from photo to photo on this thread: emptied, never shrunk.
    thread_local std::vector<std::uint8_t> out;
    out.clear();
    out.insert(out.end(), webp.begin(), webp.begin() + 12);

    if (has_tag(webp, 12, "VP8 ") || has_tag(webp, 12, "VP8L")) {
        // The extended header must be the first chunk, with the profile between it and the image
        // data.
        put_vp8x(out, 0x20, width, height);
        put_iccp(out, profile);
        out.insert(out.end(), webp.begin() + 12, webp.end());
    } else if (has_tag(webp, 12, "VP8X")) {
        const std::uint64_t size = util::load_le32(webp.data() + 16);
        // A VP8X chunk without even its flags byte cannot be extended.
        if (size == 0 || 20 + size > webp.size()) {
            warn("Warning: truncated VP8X chunk, cannot inject ICC");
            return {webp.begin(), webp.end()};
        }
        out.insert(out.end(), webp.begin() + 12, webp.begin() + 20);
        // Setting the bit with OR keeps the flags already there, such as alpha or animation.
        out.push_back(webp[20] | 0x20);
        out.insert(out.end(), webp.begin() + 21, webp.begin() + 20 + size);
        // The pad byte is written afresh because the source may end without one; `rest` then steps
        // over the source's own pad byte if it has one. A size of 10 gives a rest of 30.
        if (size % 2 == 1) out.push_back(0);
        put_iccp(out, profile);
        const std::uint64_t rest = std::min<std::uint64_t>(20 + size + size % 2, webp.size());
        out.insert(out.end(), webp.begin() + rest, webp.end());
    } else {
        warn("Warning: unknown WebP chunk type, cannot inject ICC");
        return {webp.begin(), webp.end()};
    }
    // Done last, because the copied header still holds the old size. A 100-byte simple file with a
    // 50-byte profile grows by 18 + 58 to 176 bytes, so the field becomes 168.
    set_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    // Returns a copy, as the buffer is thread_local; moving it out would give away the capacity
    // kept for the next photo.
    return out;
}

std::vector<std::uint8_t> ensure_vp8x_for_alpha(Bytes webp, std::uint32_t width, std::uint32_t height) {
    // Only the first chunk is tested, so a file that already starts with VP8X comes back
    // unchanged, and a second call changes nothing.
    if (webp.size() < 16 || !is_riff_webp(webp) || !has_tag(webp, 12, "ALPH")) return {webp.begin(), webp.end()};
    std::vector<std::uint8_t> out;
    out.reserve(webp.size() + 18);
    out.insert(out.end(), webp.begin(), webp.begin() + 12);
    put_vp8x(out, 0x10, width, height);
    out.insert(out.end(), webp.begin() + 12, webp.end());
    set_le32(out, 4, static_cast<std::uint32_t>(out.size() - 8));
    return out;
}

bool icc_profile_fits_rgb(std::span<const std::uint8_t> profile) { return icc_profile_fits(profile, 3); }

bool icc_profile_fits(std::span<const std::uint8_t> profile, int channels) {
    const auto space = profile_colour_space(profile);
    if (!space) return true;
    // The names are four bytes, hence the space after RGB. One or two channels need "GRAY", three
    // or four "RGB "; a "CMYK" profile fits neither.
    return *space == (channels >= 3 ? "RGB " : "GRAY");
}

}  // namespace prv::imaging
