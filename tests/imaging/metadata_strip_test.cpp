/*
 * Tests removal of Exif data from JPEG, PNG and WebP by assembling containers from small named
 * pieces. An expected output is the same list of pieces without the Exif one, so the comparison is
 * byte for byte and shows that everything else is copied in order. The image data is dummy
 * content, which works because stripping walks the container structure and does not decode pixels.
 * The later tests turn to damaged input, where the bytes must come back unchanged, and to
 * agreement with the colour profile reader.
 */
#include "imaging/metadata_strip.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "image_fixtures.h"
#include "imaging/icc_profile.h"

using namespace std::string_view_literals;

namespace prv::imaging {
namespace {

using namespace fixtures;

const Bytes k_soi = {0xFF, 0xD8};
const Bytes k_eoi = {0xFF, 0xD9};
// The sv suffix keeps the NUL bytes inside a literal, because its length comes from the literal
// itself. A plain C string would end at the first NUL and cut the identifier short.
const Bytes k_app0 = jpeg_segment(0xE0, cat({bytes("JFIF\0"sv), {1, 1, 0, 0, 1, 0, 1, 0, 0}}));
// Orientation 6 in a little-endian TIFF block.
const Bytes k_exif = jpeg_segment(0xE1, cat({bytes("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0"sv)}));
// XMP uses the same APP1 marker as Exif, so the two can be told apart only by the identifier at
// the start of the payload.
const Bytes k_xmp = jpeg_segment(0xE1, bytes("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>"sv));
// The two bytes after the identifier say that this is part 1 of 1.
const Bytes k_icc = jpeg_segment(0xE2, bytes("ICC_PROFILE\0\x01\x01profile-bytes"sv));
// One byte for precision and table number, then 64 entries of 8 bits.
const Bytes k_dqt = jpeg_segment(0xDB, Bytes(65, 1));
const Bytes k_sos = jpeg_segment(0xDA, {1, 1, 0, 0, 63, 0});
// Entropy data with a stuffed FF 00 and a restart marker.
const Bytes k_scan = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};

Bytes png_chunk(std::string_view type, const Bytes& data) {
    // The last four bytes stand where the CRC belongs but are the same for every chunk, so these
    // PNGs parse only as long as the stripper does not verify checksums.
    return cat({be32(static_cast<std::uint32_t>(data.size())), bytes(type), data, {0xC1, 0xC2, 0xC3, 0xC4}});
}

const Bytes k_png_sig = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes k_ihdr = png_chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
const Bytes k_iccp = png_chunk("iCCP", bytes("sRGB\0\0xyz"sv));
const Bytes k_exif_png = png_chunk("eXIf", bytes("MM\0*\0\0\0\x08\0\0"sv));
const Bytes k_phys = png_chunk("pHYs", {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1});
const Bytes k_text = png_chunk("tEXt", bytes("Comment\0hello"sv));
const Bytes k_idat = png_chunk("IDAT", {0x78, 0x9C, 0x63, 0, 0, 0, 1, 0, 1});
const Bytes k_iend = png_chunk("IEND", {});

// The flags byte announces what follows: 0x20 a profile, 0x10 alpha, 0x08 Exif and 0x04 XMP. The
// canvas is stored as size minus one in 24-bit little-endian fields, so 9 and 7 mean 10 x 8
// pixels.
Bytes vp8x(std::uint8_t flags) { return riff_chunk("VP8X", {flags, 0, 0, 0, 9, 0, 0, 7, 0, 0}); }

// Five bytes is an odd size, so RIFF puts a pad byte after the data that the size field does not
// count. A walk that forgot it would misread the next chunk.
const Bytes k_vp8 = riff_chunk("VP8 ", {0x10, 0x20, 0x30, 0x40, 0x50});
const Bytes k_vp8l = riff_chunk("VP8L", {0x2F, 1, 2, 3});
const Bytes k_alph = riff_chunk("ALPH", {0x00, 0xAA, 0xBB});
const Bytes k_exif_webp = riff_chunk("EXIF", bytes("II*\0\x08\0\0\0\0"sv));
const Bytes k_iccp_webp = riff_chunk("ICCP", bytes("prof"));
const Bytes k_xmp_webp = riff_chunk("XMP ", bytes("<x/>"));

// When stripping is not requested the input is not judged at all: empty and meaningless bytes give
// not_asked, not unparsed, and the Exif segment stays.
TEST(StripMetadata, LeavesBytesAloneWhenNotAsked) {
    static const Bytes cases[] = {{}, bytes("not an image at all"), cat({k_soi, k_exif, k_sos, k_scan, k_eoi})};
    for (const Bytes& input : cases) {
        const StrippedBytes out = strip_metadata_checked(input, false);
        EXPECT_EQ(out.bytes, input);
        EXPECT_EQ(out.outcome, StripOutcome::not_asked);
    }
}

// For WebP the VP8X header must follow the removal. Flags 0x18 lose 0x08 and become 0x10, but with
// 0x08 alone no extended feature is left and the whole header goes. In JPEG, fill bytes between
// segments stay, and an APP1 holding five bytes is too short for the six-byte Exif identifier.
TEST(StripMetadata, RemovesOnlyTheExifBlock) {
    static const struct {
        const char* name;
        Bytes input;
        Bytes expected;
        StripOutcome outcome;
    } cases[] = {
        {"jpeg keeps APP0, XMP and the ICC profile",
         cat({k_soi, k_app0, k_exif, k_xmp, k_icc, k_dqt, k_sos, k_scan, k_eoi}),
         cat({k_soi, k_app0, k_xmp, k_icc, k_dqt, k_sos, k_scan, k_eoi}), StripOutcome::removed},
        {"jpeg with two Exif segments and fill bytes",
         cat({k_soi, k_exif, {0xFF, 0xFF}, k_exif, k_dqt, k_sos, k_scan, k_eoi}),
         cat({k_soi, {0xFF, 0xFF}, k_dqt, k_sos, k_scan, k_eoi}), StripOutcome::removed},
        {"jpeg Exif between progressive scans",
         cat({k_soi, k_dqt, k_sos, k_scan, k_exif, k_sos, k_scan, k_eoi, bytes("trailer")}),
         cat({k_soi, k_dqt, k_sos, k_scan, k_sos, k_scan, k_eoi, bytes("trailer")}), StripOutcome::removed},
        {"jpeg APP1 too short to be Exif stays", cat({k_soi, jpeg_segment(0xE1, bytes("Exif\0"sv)), k_sos, k_scan, k_eoi}),
         cat({k_soi, jpeg_segment(0xE1, bytes("Exif\0"sv)), k_sos, k_scan, k_eoi}), StripOutcome::none_found},
        {"jpeg without Exif is identical", cat({k_soi, k_app0, k_xmp, k_icc, k_sos, k_scan, k_eoi, bytes("tail")}),
         cat({k_soi, k_app0, k_xmp, k_icc, k_sos, k_scan, k_eoi, bytes("tail")}), StripOutcome::none_found},
        {"jpeg scan data running to the end", cat({k_soi, k_exif, k_sos, k_scan}), cat({k_soi, k_sos, k_scan}),
         StripOutcome::removed},
        {"png keeps iCCP, pHYs and text", cat({k_png_sig, k_ihdr, k_iccp, k_exif_png, k_phys, k_text, k_idat, k_iend}),
         cat({k_png_sig, k_ihdr, k_iccp, k_phys, k_text, k_idat, k_iend}), StripOutcome::removed},
        {"png eXIf after the image data", cat({k_png_sig, k_ihdr, k_idat, k_exif_png, k_iend}),
         cat({k_png_sig, k_ihdr, k_idat, k_iend}), StripOutcome::removed},
        {"png without eXIf is identical", cat({k_png_sig, k_ihdr, k_iccp, k_idat, k_iend}),
         cat({k_png_sig, k_ihdr, k_iccp, k_idat, k_iend}), StripOutcome::none_found},
        {"webp keeps VP8X with the EXIF flag cleared for ALPH", webp_riff({vp8x(0x18), k_alph, k_vp8, k_exif_webp}),
         webp_riff({vp8x(0x10), k_alph, k_vp8}), StripOutcome::removed},
        {"webp keeps VP8X for ICCP", webp_riff({vp8x(0x28), k_iccp_webp, k_vp8, k_exif_webp}),
         webp_riff({vp8x(0x20), k_iccp_webp, k_vp8}), StripOutcome::removed},
        {"webp keeps VP8X for XMP", webp_riff({vp8x(0x0C), k_vp8l, k_exif_webp, k_xmp_webp}),
         webp_riff({vp8x(0x04), k_vp8l, k_xmp_webp}), StripOutcome::removed},
        {"webp becomes simple without extended chunks", webp_riff({vp8x(0x08), k_vp8, k_exif_webp}), webp_riff({k_vp8}),
         StripOutcome::removed},
        {"webp without EXIF is identical", webp_riff({vp8x(0x10), k_alph, k_vp8}), webp_riff({vp8x(0x10), k_alph, k_vp8}),
         StripOutcome::none_found},
        {"webp bytes after the RIFF end stay after it", cat({webp_riff({vp8x(0x08), k_vp8, k_exif_webp}), k_iccp_webp}),
         cat({webp_riff({k_vp8}), k_iccp_webp}), StripOutcome::removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StrippedBytes out = strip_metadata_checked(c.input, true);
        EXPECT_EQ(out.bytes, c.expected);
        EXPECT_EQ(out.outcome, c.outcome);
        // The plain variant must give the same bytes as the checked one, which adds only the
        // outcome.
        EXPECT_EQ(strip_metadata(c.input, true), c.expected);
    }
}

TEST(StripMetadata, WebpRiffSizeFollowsTheFile) {
    const Bytes out = strip_metadata(webp_riff({vp8x(0x08), k_vp8, k_exif_webp}), true);
    ASSERT_GE(out.size(), 12u);
    // The size is little-endian. The top byte is widened to unsigned first, since shifting it by
    // 24 as an int could reach the sign bit.
    const std::uint32_t size = out[4] | out[5] << 8 | out[6] << 16 | static_cast<std::uint32_t>(out[7]) << 24;
    // The field leaves out the tag and itself, 8 bytes. Here it is 4 for WEBP, 8 for the chunk
    // header, 5 of data and 1 pad, so 18 in a file of 26.
    EXPECT_EQ(size, out.size() - 8);
    EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 16), bytes("VP8 "));
}

// One fault anywhere makes the whole input come back as it was, even if an Exif block was passed
// before the fault. In the row with RIFF size 30 the container ends at byte 38, exactly after the
// VP8 chunk's header, so its data lies outside. A JPEG length of 1 is invalid because the field
// counts its own two bytes.
TEST(StripMetadata, LeavesUnknownOrDamagedContainersUnchanged) {
    const Bytes jpeg = cat({k_soi, k_app0, k_exif, k_sos, k_scan, k_eoi});
    const Bytes png = cat({k_png_sig, k_ihdr, k_exif_png, k_idat, k_iend});
    const Bytes webp = webp_riff({vp8x(0x08), k_vp8, k_exif_webp});
    static const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"gif", bytes("GIF89a\x01\0\x01\0\0\0\0;"sv)},
        {"tiff", bytes("II*\0\x08\0\0\0\0\0"sv)},
        {"jpeg of 4 bytes", {0xFF, 0xD8, 0xFF, 0xE1}},
        {"jpeg header segment cut short", Bytes(jpeg.begin(), jpeg.begin() + 2 + k_app0.size() + 10)},
        {"jpeg segment length below 2", cat({k_soi, {0xFF, 0xE1, 0x00, 0x01}, k_exif, k_sos})},
        {"jpeg garbage between segments", cat({k_soi, k_exif, {0x00}, k_sos, k_scan, k_eoi})},
        {"png chunk cut short", Bytes(png.begin(), png.end() - 5)},
        {"png chunk header cut short", cat({k_png_sig, k_ihdr, k_exif_png, {0, 0, 0}})},
        {"webp RIFF size past the end", cat({bytes("RIFF"), le32(4000), Bytes(webp.begin() + 8, webp.end())})},
        {"webp chunk past the RIFF end", cat({bytes("RIFF"), le32(30), Bytes(webp.begin() + 8, webp.end())})},
        {"riff that is not webp", bytes("RIFF\x10\0\0\0WAVEfmt \0\0\0\0"sv)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StrippedBytes out = strip_metadata_checked(c.input, true);
        EXPECT_EQ(out.bytes, c.input);
        EXPECT_EQ(out.outcome, StripOutcome::unparsed);
    }
}

// The profile reader walks containers as the stripper does, so what a
// viewer takes as the photo's colours never changes with its EXIF.
TEST(StripMetadata, NeverChangesTheColourProfile) {
    static const struct {
        const char* name;
        Bytes input;
    } cases[] = {
        {"jpeg fill bytes before the profile", cat({k_soi, k_exif, {0xFF, 0xFF}, k_icc, k_sos, k_scan, k_eoi})},
        {"jpeg fill bytes after the Exif segment", cat({k_soi, k_app0, k_exif, {0xFF, 0xFF, 0xFF}, k_icc, k_dqt, k_sos, k_scan, k_eoi})},
        {"jpeg standalone marker before the profile", cat({k_soi, k_exif, {0xFF, 0xD3}, k_icc, k_sos, k_scan, k_eoi})},
        {"webp profile chunk after the RIFF end", cat({webp_riff({vp8x(0x08), k_vp8, k_exif_webp}), k_iccp_webp})},
        {"webp odd last chunk without its pad, then a profile chunk",
         [] {
             // The Exif chunk has three data bytes and ends exactly at the RIFF end, with no pad.
             // Skipping a pad anyway would swallow the first byte of the ICCP chunk that follows.
             const Bytes body = cat({bytes("WEBP"), k_vp8, bytes("EXIF"), le32(3), {1, 2, 3}});
             return cat({bytes("RIFF"), le32(static_cast<std::uint32_t>(body.size())), body, k_iccp_webp});
         }()},
        {"webp profile inside and another after the end",
         cat({webp_riff({vp8x(0x28), k_iccp_webp, k_vp8, k_exif_webp}), riff_chunk("ICCP", bytes("other"))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StrippedBytes out = strip_metadata_checked(c.input, true);
        // Ensures that something was really removed. Otherwise the profile comparison would look
        // at two identical inputs and prove nothing.
        EXPECT_EQ(out.outcome, StripOutcome::removed);
        EXPECT_EQ(extract_icc_profile(out.bytes), extract_icc_profile(c.input));
    }
}

// No exact outcome is expected for most damaged inputs, since some cuts still parse, such as a
// JPEG ending inside its scan data. What must hold is that the call returns, the output never
// grows, and anything not reported as removed is identical to the input.
TEST(StripMetadata, SurvivesEveryTruncationAndLyingLength) {
    const Bytes samples[] = {
        cat({k_soi, k_app0, k_exif, k_xmp, k_icc, k_dqt, k_sos, k_scan, k_eoi}),
        cat({k_png_sig, k_ihdr, k_iccp, k_exif_png, k_idat, k_iend}),
        webp_riff({vp8x(0x18), k_alph, k_vp8, k_exif_webp}),
    };
    for (const Bytes& sample : samples) {
        // The range includes both the empty input and the complete sample.
        for (std::size_t length = 0; length <= sample.size(); ++length) {
            const Bytes cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length));
            const StrippedBytes out = strip_metadata_checked(cut, true);
            if (out.outcome != StripOutcome::removed) {
                EXPECT_EQ(out.bytes, cut);
            }
            EXPECT_LE(out.bytes.size(), cut.size());
        }
        // Every length or size field made huge, one byte at a time.
        for (std::size_t at = 0; at < sample.size(); ++at) {
            // A fresh copy each time keeps the damage to a single byte. Every position is tried,
            // so tags, flags and data are overwritten as well as lengths.
            Bytes lying = sample;
            lying[at] = 0xFF;
            const StrippedBytes out = strip_metadata_checked(lying, true);
            EXPECT_LE(out.bytes.size(), lying.size());
        }
    }
}

}  // namespace
}  // namespace prv::imaging
