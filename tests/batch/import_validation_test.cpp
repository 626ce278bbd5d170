/*
 * Checks which files validate_import turns away before import, and with what exact message. Small
 * byte strings built in memory stand for each format, and a table pairs a file name and content
 * with the refusal text expected, so both the extension and the leading bytes are exercised. A
 * second test pins the size limit to the byte and shows that a format refusal wins over the size
 * refusal.
 */
#include "batch/import_validation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/image_fixtures.h"

namespace prv::batch {
namespace {

namespace fixtures = imaging::fixtures;
using fixtures::Bytes;

// The escapes spell U+2019, the curly apostrophe, in UTF-8. The tests compare whole strings, so a
// plain ' here would fail the match.
const std::string k_avif =
    "AVIF images aren\xE2\x80\x99t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try again.";
const std::string k_gif =
    "GIF images aren\xE2\x80\x99t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try again.";
const std::string k_jxl =
    "JPEG XL images aren\xE2\x80\x99t supported for import yet. Please convert this image to JPEG, PNG, or WebP and try "
    "again.";
const std::string k_apng =
    "Animated PNG images aren\xE2\x80\x99t supported for import yet. Please export a still frame as JPEG, PNG, or WebP "
    "and try again.";
const std::string k_awebp =
    "Animated WebP images aren\xE2\x80\x99t supported for import yet. Please export a still frame as JPEG, PNG, or WebP "
    "and try again.";
const std::string k_tiff_pages =
    "Multi-page TIFFs aren\xE2\x80\x99t supported. Please export each page as a separate JPEG, PNG, or WebP and try "
    "again.";
// Unlike the format messages above, this one has a plain ASCII apostrophe, and the comparison is
// just as exact.
const std::string k_raw = "RAW camera files aren't supported. Export as JPEG from your camera software first.";
const std::string k_large = "This file is too large (over 100MB). Please resize it first.";

// One complete ftyp box: the declared size 24 covers 4 bytes of size, 8 of "ftypavif", 4 of
// version and 8 of compatible brands.
Bytes avif_bytes() {
    return fixtures::cat({fixtures::be32(24), fixtures::bytes("ftypavif"), fixtures::be32(0), fixtures::bytes("avifmif1")});
}

// An APNG: the signature, then acTL before any IDAT.
Bytes animated_png() {
    Bytes png = fixtures::encode_png(fixtures::ramp(4, 4, 3));
    // The length 8 counts only the two data fields, 1 frame and 0 plays (loop forever). The last
    // zero fills the CRC field and is not computed.
    const Bytes actl = fixtures::cat({fixtures::be32(8), fixtures::bytes("acTL"), fixtures::be32(1), fixtures::be32(0),
                                      fixtures::be32(0)});
    // 33 is the 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC).
    png.insert(png.begin() + 33, actl.begin(), actl.end());  // after the signature and IHDR
    return png;
}

// Only headers, no frames: 0x02 in the first VP8X byte is the animation flag, and the ANIM payload
// is 6 bytes, background colour and loop count.
Bytes animated_webp() {
    return fixtures::webp_riff({fixtures::riff_chunk("VP8X", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                                fixtures::riff_chunk("ANIM", Bytes(6, 0))});
}

TEST(ValidateImport, RefusesInTheDocumentedOrder) {
    const Bytes jpeg = fixtures::encode_jpeg(fixtures::ramp(8, 8, 3));
    const Bytes gif = fixtures::encode_gif(fixtures::ramp(4, 4, 3));
    // Rows where two rules could apply fix their order: AVIF bytes named x.dng must give the AVIF
    // text, not the RAW one.
    static const auto cases = std::vector<std::tuple<std::string, std::string, Bytes, std::string>>{
        {"a JPEG", "photo.jpg", jpeg, ""},
        {"no bytes at all", "photo.avif", Bytes{}, "This file is empty (0 bytes): there is no photo in it to compress."},
        {"AVIF content", "photo.jpg", avif_bytes(), k_avif},
        {"AVIF extension in capitals over JPEG bytes", "photo.AVIF", jpeg, k_avif},
        {"a dot and avif has no extension", ".avif", jpeg, ""},
        {"GIF", "anim.gif", gif, k_gif},
        {"five bytes GIF89 are not a GIF", "x.jpg", fixtures::bytes("GIF89"), ""},
        {"JPEG XL codestream", "a.jxl", Bytes{0xFF, 0x0A}, k_jxl},
        {"JPEG XL container", "a.jxl", Bytes{0, 0, 0, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, k_jxl},
        {"animated PNG", "a.png", animated_png(), k_apng},
        {"animated WebP", "a.webp", animated_webp(), k_awebp},
        {"multi-page TIFF", "a.tif", fixtures::encode_tiff(fixtures::ramp(4, 4, 3), 0, 2), k_tiff_pages},
        {"single-page TIFF", "a.tif", fixtures::encode_tiff(fixtures::ramp(4, 4, 3)), ""},
        {"RAW extension over a JPEG", "IMG_1.CR2", jpeg, k_raw},
        {"RAW extension in a folder name only", "shots.nef/photo.jpg", jpeg, ""},
        {"an AVIF named as RAW is refused as AVIF", "x.dng", avif_bytes(), k_avif},
    };
    for (const auto& [label, name, bytes, expected] : cases) {
        SCOPED_TRACE(label);
        const auto refusal = validate_import(name, bytes);
        if (expected.empty()) {
            EXPECT_FALSE(refusal.has_value());
            continue;
        }
        // ASSERT leaves the whole test, so a missing refusal is never dereferenced, but the later
        // rows do not run either.
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->error, expected);
        EXPECT_EQ(refusal->originalPath, name);
        EXPECT_EQ(refusal->originalSize, bytes.size());
        EXPECT_EQ(refusal->compressedPath, "");
        EXPECT_EQ(refusal->runId, 0u);
        EXPECT_EQ(refusal->originalSha256, "");
        // A refusal holds this value too, with no output path beside it, so the field alone does
        // not show that anything was encoded.
        EXPECT_EQ(refusal->deliveredSource, model::DeliveredSource::encoded);
    }
}

TEST(ValidateImport, TheSizeLimitPassesExactly100MiB) {
    Bytes bytes = fixtures::encode_jpeg(fixtures::ramp(8, 8, 3));
    // 100 * 1024 * 1024 bytes. Zeros are added at the end, so the content still starts as a JPEG
    // and only the size changes.
    bytes.resize(104'857'600, 0);
    EXPECT_FALSE(validate_import("big.jpg", bytes).has_value());
    bytes.push_back(0);
    const auto refusal = validate_import("big.jpg", bytes);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->error, k_large);
    EXPECT_EQ(refusal->originalSize, 104'857'601u);
    // A GIF that large is refused as a GIF: content tests come first.
    Bytes gif = fixtures::bytes("GIF89a");
    gif.resize(150'000'000, 0);
    EXPECT_EQ(validate_import("big.gif", gif)->error, k_gif);
}

}  // namespace
}  // namespace prv::batch
