#include "imaging/webp_compressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "imaging/decode.h"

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
                row[x * channels + c] = is_alpha ? alpha : static_cast<std::uint8_t>((x * 5 + y * 9 + c * 60) & 0xFF);
            }
        }
    }
    return image;
}

std::string tag_at(const Bytes& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return {};
    return std::string(bytes.begin() + offset, bytes.begin() + offset + 4);
}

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

TEST(ChooseWebpDelivery, FollowsTheDeliveryRules) {
    using enum WebpDelivery;
    static const struct {
        const char* name;
        WebpDeliveryFacts facts;
        WebpDelivery expected;
    } cases[] = {
        // original, encoded, geometry, explicit, source webp, strip, strippable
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_webp_delivery(c.facts), c.expected);
    }
}

TEST(EncodeWebp, PicksTheContainerForTheImage) {
    static const struct {
        const char* name;
        int channels;
        std::uint8_t alpha;
        bool lossless;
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
    auto webp = encode_webp(image, {.quality = 10.0f, .lossless = true});
    ASSERT_TRUE(webp.has_value());
    auto decoded = decode_source(*webp);
    ASSERT_TRUE(decoded.has_value());
    const Image rgba = to_rgba8(decoded->image);
    ASSERT_EQ(rgba.size_bytes(), image.size_bytes());
    EXPECT_TRUE(std::equal(image.bytes().begin(), image.bytes().end(), rgba.bytes().begin()));
}

TEST(EncodeWebp, QualityOutsideTheRangeStillEncodes) {
    for (float quality : {-20.0f, 250.0f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(std::to_string(quality));
        auto webp = encode_webp(gradient(8, 8, 3), {.quality = quality});
        EXPECT_TRUE(webp.has_value());
    }
}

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

}  // namespace
}  // namespace prv::imaging
