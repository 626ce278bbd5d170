/*
 * Names an image format from its leading bytes and tells whether a file holds more than one
 * picture. detect_photo_format asks the hand-ordered sniff_image_format first and scans the
 * signature table only when that gives no name. The animation and multi-page tests stand apart
 * from this: each checks its own signature, then hops along the file's chunks or directories up to
 * a fixed count. Since each hop is checked against the data's length, a truncated file gives an
 * answer from what is there.
 */
#include "imaging/format_detect.h"
#include "util/byte_order.h"

#include <cstring>

namespace prv::imaging {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The size check comes first so that memcmp stays inside the data. The length is passed in because
// some signatures contain zero bytes, where strlen would stop early.
bool starts_with(Bytes b, std::size_t at, const char* text, std::size_t n) {
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}


// Lengths are explicit because signatures and masks hold zero bytes. A mask may be shorter than
// its signature, and the bytes beyond it must then match in full. Where a mask byte is 00 the
// signature byte must be 00 too, or the row can never match.
struct SignatureRow {
    const char* signature;
    std::size_t length;
    const char* mask;  // nullptr: all FF
    std::size_t mask_length;
    ImageFormat format;
};

// The first matching row wins, so order matters when a new signature overlaps an existing one. The
// avif row leaves bytes 2 and 3 free, so 00 00 00 1C and 00 00 00 20 before "ftypavif" both match.
constexpr SignatureRow k_signatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, nullptr, 0, ImageFormat::png},
    {"\xff\xd8\xff", 3, nullptr, 0, ImageFormat::jpeg},
    {"GIF89a", 6, nullptr, 0, ImageFormat::gif},
    {"GIF87a", 6, nullptr, 0, ImageFormat::gif},
    {"RIFF\0\0\0\0WEBP", 12, "\xff\xff\xff\xff\0\0\0\0", 8, ImageFormat::webp},
    {"MM\x00\x2a", 4, nullptr, 0, ImageFormat::tiff},
    {"II\x2a\x00", 4, nullptr, 0, ImageFormat::tiff},
    {"DDS ", 4, nullptr, 0, ImageFormat::dds},
    {"BM", 2, nullptr, 0, ImageFormat::bmp},
    {"\0\0\x01\0", 4, nullptr, 0, ImageFormat::ico},
    {"#?RADIANCE", 10, nullptr, 0, ImageFormat::hdr},
    {"\0\0\0\0ftypavif", 12, "\xff\xff\0\0", 4, ImageFormat::avif},
    {"\x76\x2f\x31\x01", 4, nullptr, 0, ImageFormat::openexr},
    {"qoif", 4, nullptr, 0, ImageFormat::qoi},
    {"P1", 2, nullptr, 0, ImageFormat::pnm},
    {"P2", 2, nullptr, 0, ImageFormat::pnm},
    {"P3", 2, nullptr, 0, ImageFormat::pnm},
    {"P4", 2, nullptr, 0, ImageFormat::pnm},
    {"P5", 2, nullptr, 0, ImageFormat::pnm},
    {"P6", 2, nullptr, 0, ImageFormat::pnm},
    {"P7", 2, nullptr, 0, ImageFormat::pnm},
    {"farbfeld", 8, nullptr, 0, ImageFormat::farbfeld},
};

bool row_matches(const SignatureRow& row, Bytes b) {
    if (b.size() < row.length) return false;
    for (std::size_t i = 0; i < row.length; ++i) {
        std::uint8_t mask = i < row.mask_length ? static_cast<std::uint8_t>(row.mask[i]) : 0xff;
        if ((b[i] & mask) != static_cast<std::uint8_t>(row.signature[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view image_format_name(ImageFormat format) {
    switch (format) {
        case ImageFormat::png: return "png";
        case ImageFormat::jpeg: return "jpeg";
        case ImageFormat::gif: return "gif";
        case ImageFormat::webp: return "webp";
        case ImageFormat::tiff: return "tiff";
        case ImageFormat::dds: return "dds";
        case ImageFormat::bmp: return "bmp";
        case ImageFormat::ico: return "ico";
        case ImageFormat::hdr: return "hdr";
        case ImageFormat::avif: return "avif";
        case ImageFormat::openexr: return "openexr";
        case ImageFormat::qoi: return "qoi";
        case ImageFormat::pnm: return "pnm";
        case ImageFormat::farbfeld: return "farbfeld";
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn about a format left out.
    return "unknown";
}

std::optional<ImageFormat> guess_format_by_signature(Bytes bytes) {
    for (const SignatureRow& row : k_signatures) {
        if (row_matches(row, bytes)) return row.format;
    }
    return std::nullopt;
}

std::optional<std::string_view> sniff_image_format(Bytes b) {
    const std::size_t n = b.size();
    bool try_avif = false;
    // A first box of 12 bytes is either the JPEG XL signature or something only the avif test
    // below can still name, so the other signatures are skipped.
    if (n >= 12 && b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0x0c) {
        if (starts_with(b, 4, "JXL \r\n\x87\n", 8)) return "jxl";
        try_avif = true;
    }
    if (!try_avif) {
        if (n < 2) return std::nullopt;
        if (b[0] == 0xff && b[1] == 0x0a) return "jxl";
        if (n < 4) return std::nullopt;
        if (b[0] == 'B' && b[1] == 'M') return "bmp";
        if (starts_with(b, 0, "II\x2a\x00", 4) || starts_with(b, 0, "MM\x00\x2a", 4)) return "tiff";
        // A RIFF file that is not WebP, or is too short to tell, ends here without a name.
        if (starts_with(b, 0, "RIFF", 4)) {
            if (n < 12) return std::nullopt;
            if (starts_with(b, 8, "WEBP", 4)) return "webp";
            return std::nullopt;
        }
        if (starts_with(b, 0, "\x89PNG", 4)) return "png";
        if (b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return "jpeg";
    }
    if (n >= 16 && starts_with(b, 4, "ftyp", 4) && starts_with(b, 8, "avif", 4)) return "avif";
    return std::nullopt;
}

std::optional<model::SupportedFormat> detect_photo_format(Bytes bytes) {
    using model::SupportedFormat;
    if (auto name = sniff_image_format(bytes)) {
        if (*name == "jpeg") return SupportedFormat::jpeg;
        if (*name == "png") return SupportedFormat::png;
        if (*name == "webp") return SupportedFormat::webp;
        if (*name == "avif") return SupportedFormat::avif;
        if (*name == "bmp") return SupportedFormat::bmp;
        if (*name == "tiff") return SupportedFormat::tiff;
        // A sniffed "jxl" ends here: the table is not asked about a file that already has a name.
        return std::nullopt;
    }
    // The sniffer wants more bytes than the table for some formats, so very short input can still
    // be named here: "BM" alone, FF D8 FF alone, or "ftypavif" in a file of 12 to 15 bytes.
    auto guessed = guess_format_by_signature(bytes);
    if (!guessed) return std::nullopt;
    switch (*guessed) {
        case ImageFormat::png: return SupportedFormat::png;
        case ImageFormat::jpeg: return SupportedFormat::jpeg;
        case ImageFormat::webp: return SupportedFormat::webp;
        case ImageFormat::tiff: return SupportedFormat::tiff;
        case ImageFormat::bmp: return SupportedFormat::bmp;
        case ImageFormat::avif: return SupportedFormat::avif;
        default: return std::nullopt;
    }
}

bool is_animated_png(Bytes b) {
    const std::size_t n = b.size();
    if (n < 8 || !starts_with(b, 0, "\x89PNG\r\n\x1a\n", 8)) return false;
    std::size_t offset = 8;
    for (int chunk = 0; chunk < 64; ++chunk) {
        // Testing the offset first keeps the subtraction from wrapping when the last hop went past
        // the data.
        if (offset > n || n - offset < 8) return false;
        const std::uint8_t* p = b.data() + offset;
        if (std::memcmp(p + 4, "IEND", 4) == 0 || std::memcmp(p + 4, "IDAT", 4) == 0) return false;
        if (std::memcmp(p + 4, "acTL", 4) == 0) return true;
        std::uint32_t length = util::load_be32(p);
        if (length > 32'000'000) return false;
        // The 12 extra bytes are length, type and CRC: a 13-byte IHDR at offset 8 puts the next
        // chunk at 33.
        std::size_t step = std::size_t{length} + 12;
        if (offset > SIZE_MAX - step) return false;
        offset += step;
    }
    return false;
}

bool is_animated_webp(Bytes b) {
    const std::size_t n = b.size();
    // 21 bytes are the RIFF header (12), one chunk header (8) and the flags byte of a leading VP8X
    // chunk.
    if (n < 21 || !starts_with(b, 0, "RIFF", 4) || !starts_with(b, 8, "WEBP", 4)) return false;
    std::size_t offset = 12;
    for (int chunk = 0; chunk < 32; ++chunk) {
        if (offset >= n || n - offset < 8) return false;
        const std::uint8_t* p = b.data() + offset;
        if (std::memcmp(p, "VP8 ", 4) == 0 || std::memcmp(p, "VP8L", 4) == 0) return false;
        if (std::memcmp(p, "ANIM", 4) == 0) return true;
        // A VP8X chunk settles the answer by its flag bit; no chunk after it is looked at.
        if (std::memcmp(p, "VP8X", 4) == 0) {
            if (offset + 8 >= n) return false;
            return (p[8] & 0x02) != 0;
        }
        std::uint32_t size = util::load_le32(p + 4);
        // Payloads are padded to even length: a size of 5 gives a step of 14.
        std::size_t step = 8 + std::size_t{size} + (size & 1u);
        if (offset > SIZE_MAX - step) return false;
        offset += step;
        if (offset >= n) return false;
    }
    return false;
}

bool is_multipage_tiff(Bytes b) {
    const std::size_t n = b.size();
    if (n < 8) return false;
    bool little;
    if (starts_with(b, 0, "II\x2a\x00", 4)) {
        little = true;
    } else if (starts_with(b, 0, "MM\x00\x2a", 4)) {
        little = false;
    } else {
        return false;
    }
    // Neither reader checks bounds; the caller must have made sure that the 2 or 4 bytes exist.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? (b[at] | (b[at + 1] << 8)) : ((b[at] << 8) | b[at + 1]);
    };
    auto u32 = [&](std::size_t at) { return little ? util::load_le32(b.data() + at) : util::load_be32(b.data() + at); };
    std::uint64_t offset = u32(4);
    int count = 0;
    // The limit also ends a chain of directories that loops back on itself.
    while (count < 100 && offset != 0) {
        if (offset + 2 > n) break;
        std::uint64_t entries = u16(static_cast<std::size_t>(offset));
        // A directory is a 2-byte count, 12 bytes per entry and the 4-byte offset of the next one:
        // three entries at offset 8 put that offset at 46. The directory is counted only if this
        // field lies within the data.
        std::uint64_t next_at = offset + 2 + 12 * entries;
        if (next_at + 4 > n) break;
        ++count;
        offset = u32(static_cast<std::size_t>(next_at));
    }
    return count >= 2;
}

}  // namespace prv::imaging
