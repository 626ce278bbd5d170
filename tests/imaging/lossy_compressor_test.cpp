#include "imaging/lossy_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "imaging/decode.h"
#include "imaging/icc_profile.h"

namespace prv::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;

Image gradient(std::uint32_t width, std::uint32_t height, int channels, std::uint8_t alpha = 255) {
    Image image(width, height, channels, SampleType::u8);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const bool is_alpha = channels_have_alpha(channels) && c == channels - 1;
                row[x * channels + c] = is_alpha ? alpha : static_cast<std::uint8_t>((x * 7 + y * 3 + c * 50) & 0xFF);
            }
        }
    }
    return image;
}

// The offset of the first marker segment `marker` before the scan data, or
// nullopt.
std::optional<std::size_t> find_segment(const Bytes& jpeg, std::uint8_t marker) {
    std::size_t offset = 2;
    while (offset + 4 <= jpeg.size() && jpeg[offset] == 0xFF) {
        if (jpeg[offset + 1] == marker) return offset;
        if (jpeg[offset + 1] == 0xDA) break;
        offset += 2 + (jpeg[offset + 2] << 8 | jpeg[offset + 3]);
    }
    return std::nullopt;
}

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

TEST(JpegKeepsSource, KeepsOnlyAnUntouchedJpegThatDidNotShrink) {
    static const struct {
        const char* name;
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
    const std::size_t table = *dqt + 4;
    EXPECT_EQ((*jpeg)[table] >> 4, 1) << "16-bit precision";
    auto entry = [&](int zigzag) { return (*jpeg)[table + 1 + 2 * zigzag] << 8 | (*jpeg)[table + 2 + 2 * zigzag]; };
    EXPECT_EQ(entry(0), 16);
    EXPECT_EQ(entry(4), 17);
    EXPECT_EQ(entry(7), 20);
    EXPECT_EQ(entry(63), 418);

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
    auto plain = encode_jpeg(gradient(16, 16, 3), {.quality = 80});
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(extract_icc_profile(*plain), std::nullopt);
}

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
    EXPECT_EQ(jpeg.error().message.rfind("Image encode failed: ", 0), 0u) << jpeg.error().message;
}

}  // namespace
}  // namespace prv::imaging
