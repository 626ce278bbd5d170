/*
 * Checks JPEG compression at two levels. The lower tests call the quality mapping, the
 * keep-or-encode decision and the in-memory encoder directly, then read marker bytes or decode the
 * output again. The upper ones stage a photo in an input folder, run the whole job through
 * compress and compare the returned result, the delivered file and the printed line with one
 * another. Sources are synthesised here, so a case controls what should force or prevent a new
 * encoding. Loops that reuse a file name must empty the output folder first, because a name
 * already taken gets a numbered suffix.
 */
#include "imaging/lossy_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "imaging/decode.h"
#include "imaging/icc_profile.h"
#include "imaging/png/png_writer.h"
#include "imaging/webp_compressor.h"
#include "support/temp_dir.h"

#include "encoder_test_support.h"

namespace prv::imaging {
namespace {

using fixtures::Bytes;
using fixtures::make_jpeg;
using fixtures::read_file;
using fixtures::write_file;

Image gradient(std::uint32_t width, std::uint32_t height, int channels, std::uint8_t alpha = 255) {
    return fixtures::ramp(width, height, channels, alpha);
}

// The offset of the first marker segment `marker` before the scan data, or
// nullopt.
std::optional<std::size_t> find_segment(const Bytes& jpeg, std::uint8_t marker) {
    // Starts past the two-byte SOI, which has no length field.
    std::size_t offset = 2;
    // Four bytes must remain because the marker and its length are both read below. A byte other
    // than FF at a segment boundary ends the walk.
    while (offset + 4 <= jpeg.size() && jpeg[offset] == 0xFF) {
        if (jpeg[offset + 1] == marker) return offset;
        // Entropy-coded data follows SOS and has no segment lengths, so the walk cannot go beyond
        // it. The match is tested first, so SOS itself can still be looked up.
        if (jpeg[offset + 1] == 0xDA) break;
        // The big-endian length counts its own two bytes but not the marker. A JFIF APP0 at offset
        // 2 with length 16 therefore puts the next segment at 2 + 2 + 16 = 20.
        offset += 2 + (jpeg[offset + 2] << 8 | jpeg[offset + 3]);
    }
    return std::nullopt;
}

// Fractions are dropped, not rounded, so 82.9 gives 82 and 99.999 gives 99. The result then stays
// within 1 to 100, which turns 0.99 into 1 rather than 0. NaN, the infinities and 3.0e9 matter
// because converting a float that does not fit an int is undefined in C++, so the range has to be
// settled before the conversion.
TEST(JpegLibraryQuality, TruncatesSaturatesAndClamps) {
    static const struct {
        float quality;
        int expected;
    } cases[] = {
        {82.9f, 82},
        {82.0f, 82},
        {0.0f, 1},
        {0.99f, 1},
        {1.0f, 1},
        {-5.0f, 1},
        {150.0f, 100},
        {100.0f, 100},
        {99.999f, 99},
        {std::numeric_limits<float>::quiet_NaN(), 1},
        {std::numeric_limits<float>::infinity(), 100},
        {-std::numeric_limits<float>::infinity(), 1},
        {3.0e9f, 100},
        {-3.0e9f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality));
        EXPECT_EQ(jpeg_library_quality(c.quality), c.expected);
    }
}

// One row per reason for the decision. A source is kept when the encoding is at least as large, so
// 1000 against 1000 keeps it and 999 does not. Requested density, resizing or turning overrides
// that, since the source bytes would lack the change. An unparsable container matters only if
// stripping was asked for. An original size of 0 still counts as not shrunk.
TEST(JpegKeepsSource, KeepsOnlyAnUntouchedJpegThatDidNotShrink) {
    static const struct {
        const char* name;
        // The rows fill this aggregate by position and leave trailing members at their defaults.
        // Reordering the members of JpegKeepFacts would silently change what the rows mean,
        // because most of them are plain bools.
        JpegKeepFacts facts;
        bool kept;
    } cases[] = {
        {"larger encoding of a jpeg", {true, 1000, 1200}, true},
        {"equal size", {true, 1000, 1000}, true},
        {"smaller encoding", {true, 1000, 999}, false},
        {"png source", {false, 1000, 1200}, false},
        {"density requested", {true, 1000, 1200, true}, false},
        {"resized", {true, 1000, 1200, false, true}, false},
        {"turned upright", {true, 1000, 1200, false, false, true}, false},
        {"strip asked and strippable", {true, 1000, 1200, false, false, false, true, true}, true},
        {"strip asked, container unparsable", {true, 1000, 1200, false, false, false, true, false}, false},
        {"no strip, container unparsable", {true, 1000, 1200, false, false, false, false, false}, true},
        {"unknown original size", {true, 0, 1200}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jpeg_keeps_source(c.facts), c.kept);
    }
}

// Reads the marker segments directly, since a decoder would accept a baseline file or other tables
// just as well. The final decode shows that the stream is also usable.
TEST(EncodeJpeg, WritesAProgressiveJpegWithTheCoarserTables) {
    const Image image = gradient(64, 48, 3);
    auto jpeg = encode_jpeg(image, {.quality = 50});
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    EXPECT_TRUE(find_segment(*jpeg, 0xC2).has_value()) << "progressive frame";
    EXPECT_FALSE(find_segment(*jpeg, 0xC0).has_value());
    // Quality 50 writes the base table unscaled; its largest entry (418, the
    // last in zigzag order) needs 16-bit precision.
    const auto dqt = find_segment(*jpeg, 0xDB);
    ASSERT_TRUE(dqt.has_value());
    // Skips the marker and the length, two bytes each, and lands on the byte whose high nibble is
    // the precision and whose low nibble is the table number.
    const std::size_t table = *dqt + 4;
    EXPECT_EQ((*jpeg)[table] >> 4, 1) << "16-bit precision";
    // Entries are big-endian pairs after that byte, in zigzag order. Entry 63 sits at table + 127
    // and table + 128. The stride of two holds only for 16-bit tables, which is why the precision
    // is checked first.
    auto entry = [&](int zigzag) { return (*jpeg)[table + 1 + 2 * zigzag] << 8 | (*jpeg)[table + 2 + 2 * zigzag]; };
    EXPECT_EQ(entry(0), 16);
    EXPECT_EQ(entry(4), 17);
    EXPECT_EQ(entry(7), 20);
    EXPECT_EQ(entry(63), 418);

    // In a frame header the component count is at offset 9, after marker, length, sample
    // precision, height and width. Three-byte component entries follow from offset 10, with the
    // sampling factors in their middle byte, hence 11, 14 and 17.
    const auto sof = find_segment(*jpeg, 0xC2);
    // Three components; luma sampled 2x2, chroma 1x1 (4:2:0).
    EXPECT_EQ((*jpeg)[*sof + 9], 3);
    EXPECT_EQ((*jpeg)[*sof + 11], 0x22);
    EXPECT_EQ((*jpeg)[*sof + 14], 0x11);
    EXPECT_EQ((*jpeg)[*sof + 17], 0x11);

    auto decoded = decode_source(*jpeg);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->image.width(), 64u);
    EXPECT_EQ(decoded->image.height(), 48u);
}

TEST(EncodeJpeg, EncodesAtBothEndsOfTheQualityScale) {
    for (int quality : {1, 10, 50, 80, 100}) {
        SCOPED_TRACE(quality);
        // Neither side is a multiple of the 16-pixel block that 4:2:0 sampling codes at once. A
        // width of 33 needs three blocks, or 48 pixels, so the frame header must carry the real
        // size for the decoder to crop back to 33 by 17.
        auto jpeg = encode_jpeg(gradient(33, 17, 3), {.quality = quality});
        ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
        auto decoded = decode_source(*jpeg);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->image.width(), 33u);
        EXPECT_EQ(decoded->image.height(), 17u);
    }
}

// The density fields sit at fixed places in APP0: the unit at offset 11, then horizontal and
// vertical density as big-endian pairs at 12 and 14. Without a dpi the unit is 0, which makes 1
// and 1 a pixel aspect ratio and not a resolution.
TEST(EncodeJpeg, WritesTheDensityAndTheProfile) {
    static const struct {
        const char* name;
        std::optional<std::uint16_t> dpi;
        std::uint8_t unit;
        std::uint16_t density;
    } cases[] = {
        {"300 dpi", 300, 1, 300},
        {"72 dpi", 72, 1, 72},
        {"library default", std::nullopt, 0, 1},
    };
    // A segment length is 16 bits and cannot exceed 65535, so 70000 bytes exercise both the
    // splitting on write and the joining on read.
    const Bytes profile(70000, 0x5A);  // spans two APP2 segments
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto jpeg = encode_jpeg(gradient(16, 16, 3), {.quality = 80, .dpi = c.dpi, .icc_profile = profile});
        ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
        const auto app0 = find_segment(*jpeg, 0xE0);
        ASSERT_TRUE(app0.has_value());
        EXPECT_EQ((*jpeg)[*app0 + 11], c.unit);
        EXPECT_EQ((*jpeg)[*app0 + 12] << 8 | (*jpeg)[*app0 + 13], c.density);
        EXPECT_EQ((*jpeg)[*app0 + 14] << 8 | (*jpeg)[*app0 + 15], c.density);
        EXPECT_EQ(extract_icc_profile(*jpeg), std::optional<Bytes>(profile));
    }
    // With no profile given, the reader must find none, which shows that the encoder does not add
    // one of its own.
    auto plain = encode_jpeg(gradient(16, 16, 3), {.quality = 80});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(extract_icc_profile(*plain), std::nullopt);
}

// The colour under the transparency is black, so dropping the alpha channel would decode to values
// near 0. Blending fully transparent pixels over white gives 255, and the lower limit of 250
// leaves room for coding loss.
TEST(EncodeJpeg, CompositesTransparencyOverWhite) {
    static const struct {
        const char* name;
        int channels;
        std::uint8_t alpha;
        int expected_min;  // every decoded sample at least this
        int expected_max;
    } cases[] = {
        {"transparent rgba", 4, 0, 250, 255},
        {"transparent grey", 2, 0, 250, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image image(32, 32, c.channels, SampleType::u8);
        for (std::size_t i = 0; i < image.size_bytes(); ++i) image.data()[i] = 0;  // black
        for (std::uint32_t y = 0; y < 32; ++y) {
            // Alpha is the last sample of a pixel. For x = 2 that is index 11 in RGBA and index 5
            // in grey with alpha.
            for (std::uint32_t x = 0; x < 32; ++x) image.row<std::uint8_t>(y)[x * c.channels + c.channels - 1] = c.alpha;
        }
        auto jpeg = encode_jpeg(image, {.quality = 90});
        ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
        auto decoded = decode_source(*jpeg);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        for (std::uint8_t v : decoded->image.bytes()) {
            ASSERT_GE(v, c.expected_min);
            ASSERT_LE(v, c.expected_max);
        }
    }
}

TEST(EncodeJpeg, TakesWideSamples) {
    Image image(8, 8, 4, SampleType::u16);
    for (std::uint32_t y = 0; y < 8; ++y) {
        // A row holds 8 pixels of 4 samples, so 32 values. Filling them all with 65535 also makes
        // alpha opaque, and the picture should come out as white after reduction to 8 bits.
        for (std::uint32_t x = 0; x < 32; ++x) image.row<std::uint16_t>(y)[x] = 65535;
    }
    auto jpeg = encode_jpeg(image, {.quality = 90});
    ASSERT_TRUE(jpeg.has_value()) << jpeg.error().message;
    auto decoded = decode_source(*jpeg);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_GE(decoded->image.bytes()[0], 250);
}

TEST(EncodeJpeg, ReportsLibraryFailures) {
    auto jpeg = encode_jpeg(Image(), {.quality = 80});
    ASSERT_FALSE(jpeg.has_value());
    // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
    // message is left open.
    EXPECT_EQ(jpeg.error().message.rfind("Image encode failed: ", 0), 0u) << jpeg.error().message;
}

// ---- The per-photo step, end to end on photos made here.

Image noise(std::uint32_t width, std::uint32_t height, int channels, std::uint8_t alpha = 255) {
    return fixtures::noise(width, height, channels, 987654, alpha);
}

// An APP1 Exif segment right after SOI, carrying an orientation.
Bytes with_orientation(const Bytes& jpeg, std::uint8_t orientation) {
    // The length 0x22 is 34: its own 2 bytes, 6 for the Exif identifier, 8 for the TIFF header, 2
    // for the entry count, 12 for the entry and 4 for the next-IFD offset. With the marker the
    // segment takes 36 bytes, so numbers inside it cannot grow without changing the length.
    const Bytes exif = {0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,
                        'I',  'I',  '*',  0,    8,   0,   0,   0,   // TIFF header, IFD at 8
                        1,    0,                                    // one entry
                        0x12, 0x01, 3,    0,    1,   0,   0,   0,   orientation, 0, 0, 0,  // Orientation, SHORT
                        0,    0,    0,    0};                                              // no next IFD
    Bytes out = jpeg;
    // Inserting after the two SOI bytes leaves the other bytes as they were. Removing this segment
    // must therefore give back exactly the input, which the keep tests rely on.
    out.insert(out.begin() + 2, exif.begin(), exif.end());
    return out;
}

// The pHYs body of a PNG: x, y (pixels per unit), unit.
std::optional<Bytes> phys_of(const Bytes& png) {
    // Chunks begin after the 8-byte signature.
    std::size_t offset = 8;
    while (offset + 12 <= png.size()) {
        const std::size_t length = png[offset] << 24 | png[offset + 1] << 16 | png[offset + 2] << 8 | png[offset + 3];
        if (std::string(png.begin() + offset + 4, png.begin() + offset + 8) == "pHYs") {
            return Bytes(png.begin() + offset + 8, png.begin() + offset + 8 + length);
        }
        // A chunk has 12 bytes around its data: length, type and CRC, four each. The stored length
        // covers the data alone, so a 9-byte pHYs advances the offset by 21.
        offset += 12 + length;
    }
    return std::nullopt;
}

using Outcome = fixtures::EncoderOutcome;

Outcome compress(const JpegJob& job) {
    // The job is passed as a callable so that capture_encoder runs it and can collect the printed
    // text in err beside the result.
    return fixtures::capture_encoder([&] { return compress_jpeg_file_simd(job); });
}

class CompressJpegFile : public fixtures::EncoderFolders {
protected:
    // Stages the bytes under the given name and points the job at the shared output folder.
    // Members not set here keep their defaults, and a test changes them on the returned job before
    // calling compress.
    JpegJob job(const std::string& name, const Bytes& bytes, float quality = 80.0f) {
        return {.source = stage(name, bytes), .output_folder = m_out, .quality = quality};
    }
};

TEST_F(CompressJpegFile, EncodesAndReportsTheSizes) {
    const Bytes source = *png::write_png(gradient(120, 80, 3));
    JpegJob photo = job("shot.png", source);
    photo.run_id = 3;
    const Outcome out = compress(photo);
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    const model::CompressionResult& r = *out.result;
    EXPECT_EQ(r.compressedPath, (m_out / "shot_compressed.jpg").string());
    const Bytes written = read_file(r.compressedPath);
    EXPECT_EQ(r.compressedSize, written.size());
    EXPECT_EQ(r.originalSize, source.size());
    EXPECT_EQ(r.compressedWidth, 120u);
    EXPECT_EQ(r.compressedHeight, 80u);
    EXPECT_EQ(r.runId, 3u);
    EXPECT_TRUE(r.formatChanged);
    EXPECT_FALSE(r.geometryChanged);
    EXPECT_FALSE(r.preservedOriginal);
    EXPECT_EQ(r.deliveredSource, model::DeliveredSource::encoded);
    // Whether a small JPEG beats the PNG of a smooth ramp is not assumed. The expectation is
    // worked out from the two sizes, so only the flag's agreement with them is tested.
    EXPECT_EQ(r.largerThanSource, written.size() > source.size());
    EXPECT_EQ(out.err, "[compress] original=" + std::to_string(source.size()) +
                           "  compressed=" + std::to_string(written.size()) + "  file=Some(\"shot.png\")\n");
    EXPECT_EQ(written[0], 0xFF);
    EXPECT_EQ(written[1], 0xD8);
}

TEST_F(CompressJpegFile, ASpareThreadResizesInBandsToTheSameFile) {
    JpegJob photo = job("wide.png", *png::write_png(gradient(640, 480, 3)));
    photo.max_width = 200;
    photo.max_height = 200;
    // The box turns 640 x 480 into 200 x 150, so there is resizing work to split. The expected
    // return is 1 here and 0 once the box no longer forces a resize, while the file must match in
    // both situations.
    EXPECT_EQ(fixtures::expect_the_same_file_with_a_spare_thread(photo, compress), 1);
    // A photo inside the box has nothing to share and claims nothing.
    photo.max_width = 1000;
    photo.max_height = 1000;
    EXPECT_EQ(fixtures::expect_the_same_file_with_a_spare_thread(photo, compress), 0);
}

// The source is noise made at quality 10 and encoded again at 100, which yields a larger file.
// What is delivered then depends on stripping: the source bytes, or the source without its Exif
// segment. Asking to strip a photo that has none still reports unchanged.
TEST_F(CompressJpegFile, KeepsAJpegWhoseReencodingIsNotSmaller) {
    const Bytes plain = make_jpeg(noise(64, 64, 3), 10);
    const Bytes tagged = with_orientation(plain, 1);
    static const struct {
        const char* name;
        bool exif;
        bool strip;
        model::DeliveredSource delivered;
    } cases[] = {
        {"kept as it is", true, false, model::DeliveredSource::unchanged},
        {"kept without exif", true, true, model::DeliveredSource::metadata_stripped},
        {"nothing to strip", false, true, model::DeliveredSource::unchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the second round would find k_compressed.jpg taken and get a suffixed
        // name, and the file count at the end would be wrong.
        std::filesystem::remove_all(m_out);
        const Bytes source = c.exif ? tagged : plain;
        JpegJob photo = job("k.jpg", source, 100.0f);
        photo.strip_exif = c.strip;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        const model::CompressionResult& r = *out.result;
        EXPECT_EQ(r.compressedPath, (m_out / "k_compressed.jpg").string());
        const Bytes written = read_file(r.compressedPath);
        // The stripped file is compared with plain byte for byte, which proves that the picture
        // data was copied and not encoded again.
        EXPECT_EQ(written, c.delivered == model::DeliveredSource::unchanged ? source : plain);
        EXPECT_EQ(r.compressedSize, written.size());
        EXPECT_EQ(r.deliveredSource, c.delivered);
        EXPECT_TRUE(r.alreadyOptimised);
        EXPECT_TRUE(r.preservedOriginal);
        EXPECT_FALSE(r.geometryChanged);
        EXPECT_FALSE(r.formatChanged);
        EXPECT_FALSE(r.largerThanSource);
        // The percentage is based on the delivered file, not on the rejected encoding that the
        // printed line mentions.
        EXPECT_FLOAT_EQ(r.reductionPercent, reduction_percent(source.size(), written.size()));
        // The line reports the encoding, which was larger than the source.
        const std::string prefix = "[compress] original=" + std::to_string(source.size()) + "  compressed=";
        ASSERT_EQ(out.err.rfind(prefix, 0), 0u) << out.err;
        // stoull stops at the first character that is not a digit, so it reads just the size
        // following the prefix.
        EXPECT_GT(std::stoull(out.err.substr(prefix.size())), source.size());
        // Exactly one entry may remain, so neither the rejected encoding nor a temporary file is
        // left beside the result.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_out), {}), 1);
    }
}

TEST_F(CompressJpegFile, DeliversTheEncodingWhenTheSourcesExifCannotBeRemoved) {
    // A stray byte after the Exif segment: decoders skip it, but the
    // container walk cannot vouch for the rest, so the source is not kept.
    Bytes source = with_orientation(make_jpeg(noise(64, 64, 3), 10), 1);
    // Offset 38 is the end of the Exif segment: 2 bytes of SOI plus 36 of segment.
    source.insert(source.begin() + 38, 0x00);
    // Confirms that the damaged source still decodes, so the outcome below comes from the failed
    // strip and not from a failed read.
    ASSERT_TRUE(decode_source(source).has_value());
    JpegJob photo = job("odd.jpg", source, 100.0f);
    photo.strip_exif = true;
    const Outcome out = compress(photo);
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    EXPECT_EQ(out.result->deliveredSource, model::DeliveredSource::encoded);
    EXPECT_FALSE(out.result->alreadyOptimised);
    EXPECT_TRUE(out.result->largerThanSource);
    EXPECT_NE(read_file(out.result->compressedPath), source);
}

// The same low-quality source would be kept for its size, but each row asks for something it
// lacks. Orientation 6 swaps 64 x 48 to 48 x 64, and a maximum width of 32 halves both sides. A
// density changes the header alone, so geometryChanged stays false there.
TEST_F(CompressJpegFile, DeliversTheEncodingWhenSomethingForcedIt) {
    const Bytes plain = make_jpeg(noise(64, 48, 3), 10);
    static const struct {
        const char* name;
        std::uint8_t orientation;
        std::optional<std::uint32_t> max_width;
        std::optional<std::uint16_t> dpi;
        std::uint32_t width, height;
        bool geometry_changed;
    } cases[] = {
        {"turned upright", 6, std::nullopt, std::nullopt, 48, 64, true},
        {"resized", 1, 32, std::nullopt, 32, 24, true},
        {"density requested", 1, std::nullopt, 300, 64, 48, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_out);
        JpegJob photo = job("f.jpg", with_orientation(plain, c.orientation), 100.0f);
        photo.max_width = c.max_width;
        photo.dpi = c.dpi;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        const model::CompressionResult& r = *out.result;
        EXPECT_EQ(r.deliveredSource, model::DeliveredSource::encoded);
        EXPECT_FALSE(r.alreadyOptimised);
        EXPECT_FALSE(r.formatChanged);
        EXPECT_EQ(r.geometryChanged, c.geometry_changed);
        EXPECT_EQ(r.compressedWidth, c.width);
        EXPECT_EQ(r.compressedHeight, c.height);
        const Bytes written = read_file(r.compressedPath);
        EXPECT_EQ(r.largerThanSource, written.size() > r.originalSize);
        auto decoded = decode_source(written);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->image.width(), c.width);
        EXPECT_EQ(decoded->image.height(), c.height);
        if (c.dpi) {
            // JFIF: unit 1 (dots per inch), 300 x 300.
            ASSERT_GT(written.size(), 18u);
            // APP0 comes directly after SOI, so its unit at segment offset 11 is at file offset
            // 13, and the two densities follow at 14 and 16.
            EXPECT_EQ(written[13], 1);
            EXPECT_EQ(written[14] << 8 | written[15], 300);
            EXPECT_EQ(written[16] << 8 | written[17], 300);
        }
    }
}

// PNG is chosen only when there is both real transparency and a requested density. The opaque RGBA
// row shows that having an alpha channel is not enough: its values must be below 255. Since the
// source is a PNG, formatChanged is false exactly when the output is one too.
TEST_F(CompressJpegFile, TransparentPhotosWithADensityBecomePng) {
    static const struct {
        const char* name;
        std::uint8_t alpha;
        std::optional<std::uint16_t> dpi;
        const char* output;
        bool format_changed;
    } cases[] = {
        {"transparent with 300 dpi", 100, 300, "t_compressed.png", false},
        {"transparent without a density", 100, std::nullopt, "t_compressed.jpg", true},
        {"opaque rgba with 300 dpi", 255, 300, "t_compressed.jpg", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_out);
        JpegJob photo = job("t.png", *png::write_png(gradient(40, 30, 4, c.alpha)));
        photo.dpi = c.dpi;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        EXPECT_EQ(out.result->compressedPath, (m_out / c.output).string());
        EXPECT_EQ(out.result->formatChanged, c.format_changed);
        const Bytes written = read_file(out.result->compressedPath);
        auto decoded = decode_source(written);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->image.width(), 40u);
        if (std::string(c.output).ends_with(".png")) {
            // The transparency must survive on this path. In the pHYs bytes 0x2E23 is 46 * 256 +
            // 35 = 11811, which is 300 / 0.0254 rounded, and the final 1 selects metres.
            EXPECT_TRUE(decoded->image.has_alpha());
            // 300 dpi is 11811 pixels per metre on both axes.
            EXPECT_EQ(phys_of(written), std::optional<Bytes>(Bytes{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));
        } else {
            EXPECT_FALSE(decoded->image.has_alpha());
        }
    }
}

TEST_F(CompressJpegFile, KeepsAJpegSourcesColourProfile) {
    const Bytes profile(1000, 0x33);
    auto source = encode_jpeg(gradient(50, 50, 3), {.quality = 95, .icc_profile = profile});
    ASSERT_TRUE(source.has_value());
    const Outcome out = compress(job("icc.jpg", *source, 40.0f));
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    // Needed before the profile check: a kept source would carry its profile along anyway, and
    // only an encoded delivery shows that it was passed on to the new file.
    EXPECT_EQ(out.result->deliveredSource, model::DeliveredSource::encoded);
    EXPECT_EQ(extract_icc_profile(read_file(out.result->compressedPath)), std::optional<Bytes>(profile));
}

// Both sources share a stem and both become .jpg, so they compete for one name that is already
// occupied. Suffixes count up from (1), and the existing file must keep its three bytes.
TEST_F(CompressJpegFile, ClaimsAFreeName) {
    std::filesystem::create_directories(m_out);
    write_file(m_out / "same_compressed.jpg", {1, 2, 3});
    const Outcome first = compress(job("same.png", *png::write_png(gradient(16, 16, 3))));
    const Outcome second = compress(job("same.webp", *encode_webp(gradient(16, 16, 3), {})));
    ASSERT_TRUE(first.result.has_value());
    ASSERT_TRUE(second.result.has_value());
    EXPECT_EQ(first.result->compressedPath, (m_out / "same_compressed (1).jpg").string());
    EXPECT_EQ(second.result->compressedPath, (m_out / "same_compressed (2).jpg").string());
    EXPECT_EQ(read_file(m_out / "same_compressed.jpg"), (Bytes{1, 2, 3}));
}

// The prefix tells which stage failed: an absent file stops at reading, while 100 readable bytes
// of no image format stop at the dimensions. The size line must not be printed for a photo that
// was never encoded.
TEST_F(CompressJpegFile, ReportsFailuresWithTheirTexts) {
    const Outcome missing = compress({.source = m_in / "absent.jpg", .output_folder = m_out});
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_EQ(missing.result.error().message.rfind("Image read failed: ", 0), 0u);

    const Outcome garbage = compress(job("garbage.jpg", Bytes(100, 0x41)));
    ASSERT_FALSE(garbage.result.has_value());
    EXPECT_EQ(garbage.result.error().message.rfind("Image dimension read failed: ", 0), 0u)
        << garbage.result.error().message;
    EXPECT_EQ(garbage.err, "");
}

}  // namespace
}  // namespace prv::imaging
