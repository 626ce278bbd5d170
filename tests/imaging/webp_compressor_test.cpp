/*
 * Checks the WebP encoder and the choice of what is delivered for a photo: the new encoding, the
 * source unchanged, or the source without its EXIF. The first tests call the helpers and the
 * encoder directly on images made in memory. The CompressWebpFile tests run the whole per-file
 * step: a source is staged in an input folder, the job runs, and the result record is checked
 * against the output folder and in places the captured stderr. Where the encoding has to lose,
 * noisy pixels stored at low quality are re-encoded losslessly, which makes the WebP larger than
 * its source.
 */
#include "imaging/webp_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <string_view>

#include "imaging/decode.h"
#include "imaging/icc_profile.h"
#include "imaging/lossy_compressor.h"
#include "imaging/png/png_writer.h"
#include "support/temp_dir.h"

#include "encoder_test_support.h"

namespace prv::imaging {
namespace {

using fixtures::Bytes;
using fixtures::make_jpeg;
using fixtures::read_file;
using fixtures::write_file;

Image gradient(std::uint32_t width, std::uint32_t height, int channels, std::uint8_t alpha = 255) {
    return fixtures::ramp(width, height, channels, alpha, {.x = 5, .y = 9, .channel = 60});
}

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A file too short for the tag gives an empty string, so a truncated encoding fails the comparison
// instead of being read past its end.
std::string tag_at(const Bytes& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return {};
    return std::string(bytes.begin() + offset, bytes.begin() + offset + 4);
}

// NaN needs its own rule: comparisons with it are false, so a plain clamp to 0..100 would hand it
// through. It must come out as 0, like negative values.
TEST(WebpQuality, ClampsIntoRange) {
    static const struct {
        float quality;
        float expected;
    } cases[] = {
        {75.0f, 75.0f},
        {82.5f, 82.5f},
        {0.0f, 0.0f},
        {100.0f, 100.0f},
        {-1.0f, 0.0f},
        {150.0f, 100.0f},
        {std::numeric_limits<float>::infinity(), 100.0f},
        {-std::numeric_limits<float>::infinity(), 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.quality));
        EXPECT_EQ(webp_quality(c.quality), c.expected);
    }
}

// The sizes are unsigned, so 1000 - 1500 would wrap to a huge number; growth has to be caught
// before the subtraction and reported as 0. An original of 0 also gives 0, which avoids a division
// by zero. For 3 -> 2 the result is 1/3 of 100, hence the tolerant float comparison.
TEST(ReductionPercent, NeverBelowZero) {
    static const struct {
        std::uint64_t original;
        std::uint64_t delivered;
        float expected;
    } cases[] = {
        {1000, 250, 75.0f}, {1000, 1000, 0.0f}, {1000, 1500, 0.0f}, {0, 10, 0.0f}, {0, 0, 0.0f}, {3, 2, 100.0f / 3.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.original) + " -> " + std::to_string(c.delivered));
        EXPECT_FLOAT_EQ(reduction_percent(c.original, c.delivered), c.expected);
    }
}

// The first question is whether the encoding is strictly smaller: 999 against 1000 wins, 1000
// against 1000 does not. An encoding that is not smaller is still delivered after a resize, or
// when WebP was asked for and the source is something else. Otherwise the source is kept, stripped
// if that was requested and can be done without losing anything that is needed.
TEST(ChooseWebpDelivery, FollowsTheDeliveryRules) {
    using enum WebpDelivery;
    static const struct {
        const char* name;
        // Rows that stop early leave the remaining facts at their defaults. "kept without exif"
        // ends before the strippable flag and still expects a stripped source, so that flag must
        // default to true.
        WebpDeliveryFacts facts;
        WebpDelivery expected;
    } cases[] = {
        // original, encoded, geometry, explicit, source webp, strip, strippable, oriented
        {"smaller encoding", {1000, 999}, encoded},
        {"smaller encoding of a webp", {1000, 10, false, false, true, true}, encoded},
        {"not smaller, resized", {1000, 1000, true}, encoded},
        {"not smaller, jpeg asked to become webp", {1000, 1200, false, true, false}, encoded},
        {"not smaller, webp asked to stay webp", {1000, 1200, false, true, true, false}, source_unchanged},
        {"not smaller, kept as it is", {1000, 1000, false, false, false, false}, source_unchanged},
        {"not smaller, kept without exif", {1000, 1200, false, false, false, true}, source_stripped},
        {"not smaller, exif cannot be stripped", {1000, 1200, false, false, false, true, false}, encoded},
        {"unparsable but no strip asked", {1000, 1200, false, false, false, false, false}, source_unchanged},
        {"unknown original size", {0, 10}, source_unchanged},
        {"turned upright, exif to go", {1000, 1200, false, false, false, true, true, true}, encoded},
        {"turned upright, exif stays", {1000, 1200, false, false, false, false, true, true}, source_unchanged},
        {"turned upright, smaller", {1000, 900, false, false, false, true, true, true}, encoded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The "turned upright" rows guard the orientation: a source stripped of its EXIF would be
        // shown sideways, so the 1200-byte encoding beats the 1000-byte source. With the EXIF
        // staying, the source still displays correctly and is kept.
        EXPECT_EQ(choose_webp_delivery(c.facts), c.expected);
    }
}

// Plain lossy data has no place for alpha, so transparency needs the extended VP8X layout. A
// fourth channel that is 255 throughout carries no transparency and must not cost that extra
// container. The lossless format stores alpha itself and stays VP8L even at alpha 0.
TEST(EncodeWebp, PicksTheContainerForTheImage) {
    static const struct {
        const char* name;
        int channels;
        std::uint8_t alpha;
        bool lossless;
        // Compared as four characters, so the trailing space in "VP8 " is part of the tag and
        // tells it from VP8L and VP8X.
        const char* first_chunk;
    } cases[] = {
        {"opaque lossy", 3, 255, false, "VP8 "},
        {"opaque rgba lossy", 4, 255, false, "VP8 "},
        {"transparent lossy", 4, 128, false, "VP8X"},
        {"grey lossless", 1, 255, true, "VP8L"},
        {"transparent lossless", 4, 0, true, "VP8L"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto webp = encode_webp(gradient(40, 30, c.channels, c.alpha), {.quality = 75.0f, .lossless = c.lossless});
        ASSERT_TRUE(webp.has_value()) << webp.error().message;
        // The RIFF header is the tag at 0, a four-byte size at 4 and the form type at 8, which
        // puts the first chunk's tag at 12.
        EXPECT_EQ(tag_at(*webp, 0), "RIFF");
        EXPECT_EQ(tag_at(*webp, 8), "WEBP");
        EXPECT_EQ(tag_at(*webp, 12), c.first_chunk);
        auto decoded = decode_source(*webp);
        ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
        EXPECT_EQ(decoded->image.width(), 40u);
        EXPECT_EQ(decoded->image.height(), 30u);
    }
}

TEST(EncodeWebp, LosslessKeepsEveryPixel) {
    const Image image = gradient(17, 9, 4, 200);
    // The low quality is deliberate: in lossless mode it must not cost a single pixel value.
    auto webp = encode_webp(image, {.quality = 10.0f, .lossless = true});
    ASSERT_TRUE(webp.has_value());
    auto decoded = decode_source(*webp);
    ASSERT_TRUE(decoded.has_value());
    // The decoder may hand back another channel layout; as RGBA the bytes line up with the
    // four-channel input.
    const Image rgba = to_rgba8(decoded->image);
    // Has to come before the comparison: std::equal with three iterators takes the second range's
    // length on trust.
    ASSERT_EQ(rgba.size_bytes(), image.size_bytes());
    EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().end(), rgba.bytes().begin()));
}

// The extra thread is a speed lever only: the files must not change.
TEST(EncodeWebp, TheExtraThreadGivesTheSameBytes) {
    static const struct {
        const char* name;
        int channels;
        std::uint8_t alpha;
        bool lossless;
    } cases[] = {
        {"lossy RGB", 3, 255, false},
        {"lossy with alpha", 4, 120, false},
        {"lossless RGB", 3, 255, true},
        {"lossless with alpha", 4, 120, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One image serves both encodes, so a byte difference can come just from the extra thread.
        // Three-channel images get no alpha value at all.
        const Image image = fixtures::noise(320, 240, c.channels, 7, c.channels == 4 ? std::optional<std::uint8_t>(c.alpha)
                                                                                      : std::nullopt);
        auto alone = encode_webp(image, {.quality = 75.0f, .lossless = c.lossless});
        auto helped = encode_webp(image, {.quality = 75.0f, .lossless = c.lossless, .extra_thread = true});
        ASSERT_TRUE(alone.has_value());
        ASSERT_TRUE(helped.has_value());
        EXPECT_EQ(*helped, *alone);
    }
}

TEST(EncodeWebp, QualityOutsideTheRangeStillEncodes) {
    for (float quality : {-20.0f, 250.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(std::to_string(quality));
        auto webp = encode_webp(gradient(8, 8, 3), {.quality = quality});
        EXPECT_TRUE(webp.has_value());
    }
}

// The limit holds for width and height separately: 16383 is the last side accepted and 16384 the
// first refused, even when the other side is 1.
TEST(EncodeWebp, RefusesSidesBeyondTheLimit) {
    static const struct {
        std::uint32_t width, height;
        bool ok;
    } cases[] = {{16384, 1, false}, {1, 16384, false}, {16383, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto webp = encode_webp(gradient(c.width, c.height, 3), {});
        EXPECT_EQ(webp.has_value(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(webp.error().message, "Image dimensions " + std::to_string(c.width) + "\u00D7" +
                                                std::to_string(c.height) + " exceed the WebP maximum of 16383 pixels.");
        }
    }
    EXPECT_EQ(webp_limit_text(20000, 100), "Image dimensions 20000\u00D7100 exceed the WebP maximum of 16383 pixels.");
}

// ---- The per-photo step, end to end on photos made here.

Image noise(std::uint32_t width, std::uint32_t height, int channels) {
    return fixtures::noise(width, height, channels, 12345);
}

// An APP1 Exif segment right after SOI.
Bytes with_exif(const Bytes& jpeg) {
    // The explicit length of 20 is needed because the text contains zero bytes, which would
    // otherwise end it early. The segment length 0x0012 = 18 counts itself and the payload but not
    // the two marker bytes, giving 20 in total. The literal is split before "Exif" because E is a
    // hex digit and would be read into \x12. The tag directory inside is empty, so no orientation
    // comes with it.
    static constexpr std::string_view k_exif{"\xFF\xE1\x00\x12" "Exif\0\0II*\0\x08\0\0\0\0\0", 20};
    Bytes out = jpeg;
    out.insert(out.begin() + 2, k_exif.begin(), k_exif.end());
    return out;
}

using Outcome = fixtures::EncoderOutcome;

Outcome compress(const WebpJob& job) {
    // The job runs inside the capture, so the outcome holds both its result and what it wrote to
    // stderr.
    return fixtures::capture_encoder([&] { return compress_webp_file_dispatch(job); });
}

class CompressWebpFile : public fixtures::EncoderFolders {
protected:
    WebpJob job(const std::string& name, const Bytes& bytes) {
        // Fields not named here keep their defaults; tests change them on the returned job before
        // running it.
        return {.source = stage(name, bytes), .output_folder = m_out, .quality = 75.0f};
    }
};

TEST_F(CompressWebpFile, ShrinksIntoTheBox) {
    const Bytes source = make_jpeg(gradient(400, 300, 3), 95);
    WebpJob photo = job("photo.jpg", source);
    // The tighter side decides: 200/400 = 0.5 and 200/300 = 0.67, so the 400x300 photo is halved
    // to 200x150 and keeps its proportions.
    photo.max_width = 200;
    photo.max_height = 200;
    photo.run_id = 7;
    const Outcome out = compress(photo);
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    const model::CompressionResult& r = *out.result;
    EXPECT_EQ(r.originalPath, (m_in / "photo.jpg").string());
    EXPECT_EQ(r.compressedPath, (m_out / "photo_compressed.webp").string());
    EXPECT_EQ(r.compressedWidth, 200u);
    EXPECT_EQ(r.compressedHeight, 150u);
    EXPECT_EQ(r.originalSize, source.size());
    EXPECT_EQ(r.runId, 7u);
    EXPECT_TRUE(r.geometryChanged);
    EXPECT_TRUE(r.formatChanged);
    EXPECT_FALSE(r.preservedOriginal);
    EXPECT_FALSE(r.alreadyOptimised);
    EXPECT_EQ(r.originalSha256, "");
    EXPECT_EQ(r.deliveredSource, model::DeliveredSource::encoded);
    const Bytes written = read_file(r.compressedPath);
    EXPECT_EQ(r.compressedSize, written.size());
    // An exact match, so an additional line or a change in spacing fails. The line carries the
    // file name without its folder, and here the compressed size equals the written file because
    // the encoding was delivered.
    EXPECT_EQ(out.err, "[webp_compress] original=" + std::to_string(source.size()) +
                           "  compressed=" + std::to_string(written.size()) + "  file=Some(\"photo.jpg\")\n");
    // Decoding the written file checks the reported size against real pixels.
    auto decoded = decode_source(written);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->image.width(), 200u);
    EXPECT_EQ(decoded->image.height(), 150u);
}

TEST_F(CompressWebpFile, ASpareThreadResizesInBandsAndEncodesToTheSameFile) {
    WebpJob photo = job("wide.jpg", make_jpeg(gradient(640, 480, 3), 95));
    // The box forces a real downscale, 640x480 to 200x150, so resizing is part of the work being
    // compared and not just encoding.
    photo.max_width = 200;
    photo.max_height = 200;
    EXPECT_GE(fixtures::expect_the_same_file_with_a_spare_thread(photo, compress), 1);
}

// A missing side sets no bound: height 150 halves 400x300 to 200x150, and width 100 quarters it to
// 100x75. A box larger than the photo must never enlarge it.
TEST_F(CompressWebpFile, BoxSidesThatAreMissingOrLarger) {
    static const struct {
        const char* name;
        std::optional<std::uint32_t> max_width, max_height;
        std::uint32_t width, height;
        bool geometry_changed;
    } cases[] = {
        {"box larger than the photo", 5000, 5000, 400, 300, false},
        {"only a height", std::nullopt, 150, 200, 150, true},
        {"only a width", 100, std::nullopt, 100, 75, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebpJob photo = job("box.png", *png::write_png(noise(400, 300, 3)));
        photo.max_width = c.max_width;
        photo.max_height = c.max_height;
        // For a PNG source an explicit WebP request rules out keeping the source, so the sizes
        // below describe an encoding whichever file is smaller.
        photo.format_explicitly_requested = true;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        EXPECT_EQ(out.result->compressedWidth, c.width);
        EXPECT_EQ(out.result->compressedHeight, c.height);
        EXPECT_EQ(out.result->geometryChanged, c.geometry_changed);
    }
}

// The limit applies to the size after resizing, not to the source: 20000x100 is refused as it
// stands, but a width of 16000 scales it by 0.8 to 16000x80, which fits.
TEST_F(CompressWebpFile, RefusesSidesBeyondTheWebpLimitUnlessResized) {
    const Bytes source = make_jpeg(gradient(20000, 100, 3), 50);
    const Outcome refused = compress(job("wide.jpg", source));
    ASSERT_FALSE(refused.result.has_value());
    EXPECT_EQ(refused.result.error().message, "Image dimensions 20000\u00D7100 exceed the WebP maximum of 16383 pixels.");
    // A refused job prints no size line and leaves no file under the output name.
    EXPECT_EQ(refused.err, "");
    EXPECT_FALSE(std::filesystem::exists(m_out / "wide_compressed.webp"));

    WebpJob boxed = job("wide.jpg", source);
    boxed.max_width = 16000;
    const Outcome resized = compress(boxed);
    ASSERT_TRUE(resized.result.has_value()) << resized.result.error().message;
    EXPECT_EQ(resized.result->compressedWidth, 16000u);
    EXPECT_EQ(resized.result->compressedHeight, 80u);
}

TEST_F(CompressWebpFile, KeepsASourceThatDidNotShrink) {
    // Noise in a low-quality JPEG: a lossless WebP of it is far larger.
    const Bytes plain = make_jpeg(noise(64, 64, 3), 10);
    static const struct {
        const char* name;
        bool exif;
        bool strip;
        bool explicit_format;
        model::DeliveredSource delivered;
        const char* output;
    } cases[] = {
        {"kept as it is", true, false, false, model::DeliveredSource::unchanged, "k_compressed.jpg"},
        {"kept without its exif", true, true, false, model::DeliveredSource::metadata_stripped, "k_compressed.jpg"},
        {"nothing to strip", false, true, false, model::DeliveredSource::unchanged, "k_compressed.jpg"},
        {"webp explicitly asked", true, true, true, model::DeliveredSource::encoded, "k_compressed.webp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous row's file. Otherwise the name could be taken and a numbered one
        // claimed, and the count of one file below would not hold.
        std::filesystem::remove_all(m_out);
        // The bare JPEG is kept beside the tagged one because stripping must give it back byte for
        // byte.
        const Bytes source = c.exif ? with_exif(plain) : plain;
        WebpJob photo = job("k.jpg", source);
        photo.lossless = true;
        photo.strip_exif = c.strip;
        photo.format_explicitly_requested = c.explicit_format;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        const model::CompressionResult& r = *out.result;
        EXPECT_EQ(r.compressedPath, (m_out / c.output).string());
        EXPECT_EQ(r.deliveredSource, c.delivered);
        const Bytes written = read_file(r.compressedPath);
        EXPECT_EQ(r.compressedSize, written.size());
        EXPECT_FALSE(r.geometryChanged);
        EXPECT_FALSE(r.alreadyOptimised);
        EXPECT_EQ(r.compressedWidth, 64u);
        if (c.delivered == model::DeliveredSource::encoded) {
            EXPECT_TRUE(r.formatChanged);
            EXPECT_TRUE(r.largerThanSource);
            EXPECT_FALSE(r.preservedOriginal);
            // The encoding is larger than the source, yet the reduction is reported as 0 and not
            // as a negative number.
            EXPECT_EQ(r.reductionPercent, 0.0f);
        } else {
            EXPECT_FALSE(r.formatChanged);
            EXPECT_FALSE(r.largerThanSource);
            EXPECT_TRUE(r.preservedOriginal);
            // Stripping removes exactly the inserted segment. In the "nothing to strip" row source
            // and bare JPEG are the same bytes, and the delivery must be reported as unchanged
            // although stripping was requested.
            EXPECT_EQ(written, c.delivered == model::DeliveredSource::unchanged ? source : plain);
            EXPECT_GE(r.reductionPercent, 0.0f);
        }
        // Only the delivered name exists: nothing stray.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_out), {}), 1);
        // The size line reports the encoding even when the source is kept.
        EXPECT_NE(out.err.find("  file=Some(\"k.jpg\")\n"), std::string::npos);
        const std::string prefix = "[webp_compress] original=" + std::to_string(source.size()) + "  compressed=";
        // rfind with position 0 is a starts-with test. It has to stop the test on failure, since
        // substr throws when the prefix is longer than the text.
        ASSERT_EQ(out.err.rfind(prefix, 0), 0u) << out.err;
        // stoull stops at the first character that is not a digit, so the file part after the
        // number needs no cutting off.
        const std::uint64_t encoded_size = std::stoull(out.err.substr(prefix.size()));
        // Proves that the row really reached the "not smaller" rules; with a smaller encoding the
        // source would not have been kept.
        EXPECT_GT(encoded_size, source.size());
    }
}

TEST_F(CompressWebpFile, DeliversTheEncodingWhenTheSourcesExifCannotBeRemoved) {
    // A stray byte between two header segments: decoders skip it, but the
    // container walk cannot vouch for the rest, so the source is not kept.
    Bytes source = with_exif(make_jpeg(noise(64, 64, 3), 10));
    // The start marker takes 2 bytes and the EXIF segment 20, so offset 22 lies directly behind
    // that segment.
    source.insert(source.begin() + 22, 0x00);
    // The photo must still decode, or the job would fail before it reaches the choice of delivery.
    ASSERT_TRUE(decode_source(source).has_value());
    WebpJob photo = job("odd.jpg", source);
    photo.lossless = true;
    photo.strip_exif = true;
    const Outcome out = compress(photo);
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    EXPECT_EQ(out.result->compressedPath, (m_out / "odd_compressed.webp").string());
    EXPECT_EQ(out.result->deliveredSource, model::DeliveredSource::encoded);
    EXPECT_TRUE(out.result->largerThanSource);

    photo.strip_exif = false;  // nothing to remove: the source may be kept
    // The same job with one field changed: the strip request alone turns the result from the
    // encoding to the source.
    const Outcome kept = compress(photo);
    ASSERT_TRUE(kept.result.has_value()) << kept.result.error().message;
    EXPECT_EQ(kept.result->deliveredSource, model::DeliveredSource::unchanged);
}

TEST_F(CompressWebpFile, NeverKeepsASourceWhoseOrientationStrippingWouldLose) {
    // Noise in a low-quality JPEG, stored sideways with an EXIF orientation:
    // its lossless WebP is far larger than the source.
    const Bytes source = fixtures::encode_jpeg(noise(64, 48, 3), 10, 6);
    static const struct {
        const char* name;
        bool strip;
        model::DeliveredSource delivered;
        const char* output;
    } cases[] = {
        {"exif stripped: the upright encoding", true, model::DeliveredSource::encoded, "turned_compressed.webp"},
        {"exif kept: the source with its orientation", false, model::DeliveredSource::unchanged,
         "turned_compressed.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_out);
        WebpJob photo = job("turned.jpg", source);
        photo.lossless = true;
        photo.strip_exif = c.strip;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        const model::CompressionResult& r = *out.result;
        EXPECT_EQ(r.compressedPath, (m_out / c.output).string());
        EXPECT_EQ(r.deliveredSource, c.delivered);
        // The photo is stored as 64x48 and shown as 48x64. The upright size is reported in both
        // rows, even when the stored bytes are delivered untouched.
        EXPECT_EQ(r.compressedWidth, 48u);
        EXPECT_EQ(r.compressedHeight, 64u);
        // Decoding applies the orientation, so a source delivered without its EXIF would come out
        // as 64x48 and fail here.
        auto delivered = decode_source(read_file(r.compressedPath));
        ASSERT_TRUE(delivered.has_value());
        EXPECT_EQ(delivered->image.width(), 48u);
        EXPECT_EQ(delivered->image.height(), 64u);
    }
}

TEST_F(CompressWebpFile, KeepsAWebpSourceEvenWhenWebpWasAskedFor) {
    auto small = encode_webp(noise(64, 64, 3), {.quality = 5.0f});
    ASSERT_TRUE(small.has_value());
    WebpJob photo = job("w.webp", *small);
    photo.lossless = true;
    photo.strip_exif = false;
    // An explicit WebP request forces an encoding when the format has to change; this source is
    // WebP already, so the smaller file stays.
    photo.format_explicitly_requested = true;
    const Outcome out = compress(photo);
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    EXPECT_EQ(out.result->compressedPath, (m_out / "w_compressed.webp").string());
    EXPECT_EQ(out.result->deliveredSource, model::DeliveredSource::unchanged);
    EXPECT_FALSE(out.result->formatChanged);
    // Source and encoding would both end in .webp, so the path cannot tell them apart; the bytes
    // can.
    EXPECT_EQ(read_file(out.result->compressedPath), *small);
}

TEST_F(CompressWebpFile, ClaimsAFreeNameAndDropsTheCompressedSuffix) {
    // Made by hand so that the file occupying the name is there before the job runs.
    std::filesystem::create_directories(m_out);
    write_file(m_out / "x_compressed.webp", bytes_of("taken"));
    // Both suffixes are dropped, leaving "x"; one is added back, and as x_compressed.webp is taken
    // the number goes before the extension.
    WebpJob photo = job("x_compressed_compressed.png", *png::write_png(gradient(32, 32, 3)));
    photo.format_explicitly_requested = true;
    const Outcome out = compress(photo);
    ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
    EXPECT_EQ(out.result->compressedPath, (m_out / "x_compressed (1).webp").string());
    // The file already there must keep its content.
    EXPECT_EQ(read_file(m_out / "x_compressed.webp"), bytes_of("taken"));
}

TEST_F(CompressWebpFile, PhotosWithTheSameStemAtOnceGetTheirOwnFiles) {
    constexpr int k_photos = 8;
    std::vector<WebpJob> jobs;
    for (int i = 0; i < k_photos; ++i) {
        const std::filesystem::path folder = m_in / std::to_string(i);
        std::filesystem::create_directories(folder);
        // Widths run from 24 to 31, so the width of a decoded output tells which photo it came
        // from.
        write_file(folder / "photo.png", *png::write_png(gradient(24 + i, 24, 3)));
        jobs.push_back({.source = folder / "photo.png", .output_folder = m_out, .format_explicitly_requested = true});
    }
    // Sized before the threads start: each worker writes its own element, so the vector never
    // grows under them and needs no lock.
    std::vector<Result<model::CompressionResult>> results(k_photos);
    ::testing::internal::CaptureStderr();
    {
        std::vector<std::thread> workers;
        for (int i = 0; i < k_photos; ++i) {
            // The index is captured by value because the loop changes it while workers run. The
            // job is called directly, not through compress(), because stderr can be captured by
            // one capturer at a time and the capture here spans the whole group.
            workers.emplace_back([&, i] { results[i] = compress_webp_file(jobs[i]); });
        }
        // Joining comes before the results are read and before the vector goes away; destroying a
        // thread that is still joinable ends the process.
        for (std::thread& worker : workers) worker.join();
    }
    (void)::testing::internal::GetCapturedStderr();
    std::set<std::string> paths;
    for (int i = 0; i < k_photos; ++i) {
        ASSERT_TRUE(results[i].has_value()) << results[i].error().message;
        paths.insert(results[i]->compressedPath);
        auto decoded = decode_source(read_file(results[i]->compressedPath));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->image.width(), 24u + i) << "photo " << i << " was overwritten";
    }
    // The set drops duplicates, so a name handed out twice would leave fewer than 8 paths.
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(k_photos));
}

TEST_F(CompressWebpFile, CarriesTheColourProfileWhateverStripSays) {
    const Bytes profile(301, 0x42);  // odd length: padded in the container
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip ? "strip" : "keep");
        std::filesystem::remove_all(m_out);
        WebpJob photo = job("icc.jpg", make_jpeg(gradient(300, 200, 3), 98, profile));
        // Stripping is about EXIF; the colour profile must survive it, since without it the same
        // pixel values could be shown as other colours.
        photo.strip_exif = strip;
        photo.format_explicitly_requested = true;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        const Bytes webp = read_file(out.result->compressedPath);
        EXPECT_EQ(tag_at(webp, 12), "VP8X");
        // The VP8X chunk starts at 12 with an 8-byte header, so its flags are at 20, where 0x20
        // announces a profile. Its payload is 10 bytes long, which puts the next chunk at 30, and
        // that must be the profile.
        EXPECT_EQ(webp[20] & 0x20, 0x20);
        EXPECT_EQ(tag_at(webp, 30), "ICCP");
        // The profile comes back with its 301 bytes, without the padding byte.
        EXPECT_EQ(extract_icc_profile(webp), std::optional<Bytes>(profile));
    }
}

TEST_F(CompressWebpFile, LeavesAGreyOrCmykProfileBehind) {
    for (const char* space : {"GRAY", "CMYK"}) {
        SCOPED_TRACE(space);
        std::filesystem::remove_all(m_out);
        // Just enough of an ICC header to be recognised: the colour space is read at offset 16 and
        // the "acsp" signature at 36.
        Bytes profile(200, 0);
        std::copy_n(space, 4, profile.begin() + 16);
        std::copy_n("acsp", 4, profile.begin() + 36);
        // The photo itself has three channels, so it is the profile's own header that rules it
        // out: a grey or CMYK profile does not describe RGB pixels.
        WebpJob photo = job("grey.jpg", make_jpeg(gradient(300, 200, 3), 98, profile));
        photo.format_explicitly_requested = true;
        const Outcome out = compress(photo);
        ASSERT_TRUE(out.result.has_value()) << out.result.error().message;
        EXPECT_EQ(extract_icc_profile(read_file(out.result->compressedPath)), std::nullopt);
    }
}

TEST_F(CompressWebpFile, ReportsFailuresWithTheirTexts) {
    // Nothing is staged under this name, so the job fails at reading. Just the start of each text
    // is checked, which tells the failing step.
    const Outcome missing = compress({.source = m_in / "absent.jpg", .output_folder = m_out});
    ASSERT_FALSE(missing.result.has_value());
    EXPECT_EQ(missing.result.error().message.rfind("Failed to read image: ", 0), 0u);

    const Outcome garbage = compress(job("garbage.jpg", bytes_of("this is not a photo at all")));
    ASSERT_FALSE(garbage.result.has_value());
    EXPECT_EQ(garbage.result.error().message.rfind("Failed to decode image: ", 0), 0u);

    // The output folder's place is taken by a file.
    write_file(m_dir / "blocked", bytes_of("x"));
    // The photo is valid, so reading and decoding cannot be what fails: a folder cannot be created
    // below a regular file.
    WebpJob blocked = job("b.png", *png::write_png(gradient(8, 8, 3)));
    blocked.output_folder = m_dir / "blocked" / "out";
    const Outcome no_folder = compress(blocked);
    ASSERT_FALSE(no_folder.result.has_value());
    EXPECT_EQ(no_folder.result.error().message.rfind("Failed to create output dir: ", 0), 0u);
}

}  // namespace
}  // namespace prv::imaging
