/*
 * Feeds hand-built headers to the format detectors and compares each answer with a table. The
 * helpers assemble little more than a detector looks at, so lengths and offsets hold while
 * contents are mostly filler. The first two tests check recognition from the leading bytes. The
 * others need a walk over chunks or directories to tell animated and multi-page files from still
 * ones, including files that are cut short or lie about a length.
 */
#include "imaging/format_detect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace prv::imaging {
namespace {

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

void put_be32(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v >> 24);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}
void put_le32(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v >> 16);
    s += static_cast<char>(v >> 24);
}
void put_le16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v);
    s += static_cast<char>(v >> 8);
}

const std::string k_png_sig("\x89PNG\r\n\x1a\n", 8);

// The length field counts the data alone, so a chunk takes length + 12 bytes. The CRC stays zero:
// the animated case that expects true relies on the detector not checking it.
std::string png_chunk(const char* type, std::size_t length) {
    std::string s;
    put_be32(s, static_cast<std::uint32_t>(length));
    s += type;
    s += std::string(length + 4, '\0');  // data and CRC
    return s;
}

// The size field holds the unpadded length, while an odd payload takes one more byte: "abc" stores
// 3 but fills 8 + 4 = 12 bytes. A walk that ignored the pad would misread the next chunk.
std::string riff_chunk(const char* fourcc, const std::string& payload) {
    std::string s = fourcc;
    put_le32(s, static_cast<std::uint32_t>(payload.size()));
    s += payload;
    if (payload.size() % 2) s += '\0';
    return s;
}

std::string webp_file(const std::string& chunks) {
    std::string s = "RIFF";
    // The RIFF size covers what follows it, hence 4 more for "WEBP".
    put_le32(s, static_cast<std::uint32_t>(chunks.size() + 4));
    return s + "WEBP" + chunks;
}

// A little-endian TIFF whose directories sit one after another; `next` gives
// each directory's next offset (0 ends the chain).
std::string tiff_chain(const std::vector<std::uint32_t>& next) {
    std::string s = "II";
    s += '\x2a';
    s += '\0';
    put_le32(s, 8);
    // Directory i starts at 8 + 18 * i, so a 26 in `next` names the second one.
    for (std::uint32_t n : next) {
        put_le16(s, 1);
        s += std::string(12, '\0');
        put_le32(s, n);
    }
    return s;
}

TEST(FormatDetect, DetectsPhotoFormats) {
    std::string jxl_box("\0\0\0\x0cJXL \r\n\x87\n", 12);
    // The literal is split after the hex escape because the escape would take in the f of ftyp as
    // another hex digit. The explicit length keeps the NUL bytes.
    std::string avif("\0\0\0\x1c" "ftypavif" "\0\0\0\0", 16);
    std::string avis("\0\0\0\x1c" "ftypavis" "\0\0\0\0", 16);
    // The two answers differ in two ways. Three bytes of JPEG, two of BMP or twelve of AVIF are
    // enough for detect_photo_format but not for sniff_image_format, and JPEG XL is named by the
    // sniffer though it gives no supported photo format.
    static const struct {
        const char* name;
        std::string data;
        std::optional<model::SupportedFormat> format;
        std::optional<std::string_view> sniffed;
    } cases[] = {
        {"jpeg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10), model::SupportedFormat::jpeg, "jpeg"},
        {"three-byte jpeg", std::string("\xff\xd8\xff", 3), model::SupportedFormat::jpeg, std::nullopt},
        {"png", k_png_sig + png_chunk("IHDR", 13), model::SupportedFormat::png, "png"},
        {"webp", webp_file(riff_chunk("VP8 ", "abcd")), model::SupportedFormat::webp, "webp"},
        {"wave is none", "RIFF\x10\0\0\0WAVEfmt ", std::nullopt, std::nullopt},
        {"tiff le", std::string("II\x2a\0\x08\0\0\0", 8), model::SupportedFormat::tiff, "tiff"},
        {"tiff be", std::string("MM\0\x2a\0\0\0\x08", 8), model::SupportedFormat::tiff, "tiff"},
        {"bigtiff is none", std::string("II\x2b\0\x08\0\0\0", 8), std::nullopt, std::nullopt},
        {"bmp", std::string("BM\x36\0\0\0", 6), model::SupportedFormat::bmp, "bmp"},
        {"two-byte bmp", "BM", model::SupportedFormat::bmp, std::nullopt},
        {"gif is none", "GIF89a\x01\0\x01\0", std::nullopt, std::nullopt},
        {"jxl container", jxl_box, std::nullopt, "jxl"},
        {"jxl codestream", std::string("\xff\x0a\x12\x34", 4), std::nullopt, "jxl"},
        {"avif", avif, model::SupportedFormat::avif, "avif"},
        {"avis brand", avis, std::nullopt, std::nullopt},
        {"short avif", avif.substr(0, 12), model::SupportedFormat::avif, std::nullopt},
        {"empty", "", std::nullopt, std::nullopt},
        {"text", "hello world", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto data = bytes_of(c.data);
        EXPECT_EQ(detect_photo_format(data), c.format);
        EXPECT_EQ(sniff_image_format(data), c.sniffed);
    }
}

TEST(FormatDetect, SignatureTable) {
    // The masked cases hold bytes that must not matter: the low half of the AVIF box size, 0x5678,
    // and all four bytes of the RIFF size. Seven of the eight PNG signature bytes are not enough.
    static const struct {
        const char* name;
        std::string data;
        std::optional<ImageFormat> format;
    } cases[] = {
        {"gif87", "GIF87a", ImageFormat::gif},
        {"dds", "DDS |", ImageFormat::dds},
        {"ico", std::string("\0\0\x01\0", 4), ImageFormat::ico},
        {"radiance", "#?RADIANCE\n", ImageFormat::hdr},
        {"avif masked", std::string("\0\0\x56\x78" "ftypavif", 12), ImageFormat::avif},
        {"qoi", "qoif", ImageFormat::qoi},
        {"pnm", "P6\n", ImageFormat::pnm},
        {"farbfeld", "farbfeld", ImageFormat::farbfeld},
        {"webp masked size", std::string("RIFF\xff\xff\xff\xffWEBP", 12), ImageFormat::webp},
        {"too short png", k_png_sig.substr(0, 7), std::nullopt},
        {"nothing", "xyz", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guess_format_by_signature(bytes_of(c.data)), c.format);
    }
}

TEST(FormatDetect, AnimatedPng) {
    std::string ihdr = png_chunk("IHDR", 13);
    std::string many;
    // An acTL behind these 64 chunks is expected to go unseen, so the number of chunks looked at
    // has an upper bound.
    for (int i = 0; i < 64; ++i) many += png_chunk("tEXt", 1);
    std::string lying_length = k_png_sig;
    // A step of 4294967295 + 12 bytes leads far past the file and must end the walk; in 32-bit
    // arithmetic it would wrap to 11 and land back inside.
    put_be32(lying_length, 0xffffffffu);
    lying_length += "tEXt";
    static const struct {
        const char* name;
        std::string data;
        bool animated;
    } cases[] = {
        {"acTL second", k_png_sig + ihdr + png_chunk("acTL", 8) + png_chunk("IDAT", 4), true},
        {"acTL after IDAT", k_png_sig + ihdr + png_chunk("IDAT", 4) + png_chunk("acTL", 8), false},
        {"acTL after 64 chunks", k_png_sig + many + png_chunk("acTL", 8), false},
        {"acTL truncated header", k_png_sig + ihdr + "ac", false},
        {"huge length", lying_length + png_chunk("acTL", 8), false},
        {"still", k_png_sig + ihdr + png_chunk("IDAT", 4) + png_chunk("IEND", 0), false},
        {"not png", "GIF89a.......", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_animated_png(bytes_of(c.data)), c.animated);
    }
}

TEST(FormatDetect, AnimatedWebp) {
    // The first payload byte of VP8X holds the flags: 0x02 marks animation, 0x10 alpha.
    std::string vp8x_anim = riff_chunk("VP8X", std::string("\x02\0\0\0\0\0\0\0\0\0", 10));
    std::string vp8x_alpha = riff_chunk("VP8X", std::string("\x10\0\0\0\0\0\0\0\0\0", 10));
    // In the last case the ICCP size becomes 0x7fffffff, so the ANIM behind it is out of reach; a
    // plain search for the text would wrongly find it.
    static const struct {
        const char* name;
        std::string data;
        bool animated;
    } cases[] = {
        {"vp8x animation flag", webp_file(vp8x_anim + riff_chunk("ANMF", "xxxx")), true},
        {"vp8x alpha only", webp_file(vp8x_alpha + riff_chunk("VP8 ", "xxxx")), false},
        {"anim alone", webp_file(riff_chunk("ANIM", "xxxxxx")), true},
        {"anim after odd chunk", webp_file(riff_chunk("ICCP", "abc") + riff_chunk("ANIM", "xxxxxx")), true},
        {"simple lossy", webp_file(riff_chunk("VP8 ", "xxxxxxxxx")), false},
        {"simple lossless", webp_file(riff_chunk("VP8L", "xxxxxxxxx")), false},
        {"too short", webp_file("ANIM"), false},
        {"chunk size past end", webp_file(riff_chunk("ICCP", "abc").replace(4, 4, "\xff\xff\xff\x7f") + "ANIMxxxx"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_animated_webp(bytes_of(c.data)), c.animated);
    }
}

TEST(FormatDetect, MultipageTiff) {
    // Each directory is 2 + 12 + 4 = 18 bytes; the first starts at 8.
    std::string be("MM\0\x2a\0\0\0\x08", 8);
    // 0x1a is 26 = 8 + 18, where the second directory begins.
    be += std::string("\0\x01", 2) + std::string(12, '\0') + std::string("\0\0\0\x1a", 4);
    be += std::string("\0\x01", 2) + std::string(12, '\0') + std::string("\0\0\0\0", 4);
    // The truncated case keeps 40 of 44 bytes: the second directory has its count and entry but
    // lacks its next offset, so it does not count. A directory pointing back to itself at 8 does
    // count as a further one, and the check must still come to an end.
    static const struct {
        const char* name;
        std::string data;
        bool multipage;
    } cases[] = {
        {"one directory", tiff_chain({0}), false},
        {"two directories", tiff_chain({26, 0}), true},
        {"next points outside", tiff_chain({5000}), false},
        {"second directory truncated", tiff_chain({26, 0}).substr(0, 40), false},
        {"loop back to itself", tiff_chain({8}), true},
        {"big-endian two", be, true},
        {"not tiff", "BM..........", false},
        {"header only", std::string("II\x2a\0", 4), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_multipage_tiff(bytes_of(c.data)), c.multipage);
    }
}

}  // namespace
}  // namespace prv::imaging
