/*
 * Writes synthetic images with write_png and has libpng decode the files, so the encoder is judged
 * by a reader that shares no code with it. The round trip goes from gradient to write_png to
 * decode_with_libpng, and expected_sample then works out from the source image what libpng should
 * have answered on its 16-bit scale. Two further tests look at the file's chunk order and at the
 * error given for raw layouts whose numbers contradict each other.
 */
#include "imaging/png/png_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/png_test_support.h"

namespace prv::imaging::png {
namespace {

// The channel offset of 50 keeps the channels of a pixel apart, so swapped channels or a shifted
// row show up as a mismatch. Pixel (1, 1) in channel 1 has the value (7 + 3 + 50) / 255.
Image gradient(std::uint32_t w, std::uint32_t h, int channels, SampleType type) {
    Image image(w, h, channels, type);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                const double v = ((x * 7 + y * 3 + c * 50) % 256) / 255.0;
                const std::size_t i = std::size_t{x} * channels + c;
                switch (type) {
                    case SampleType::u8: image.row<std::uint8_t>(y)[i] = static_cast<std::uint8_t>(v * 255); break;
                    case SampleType::u16: image.row<std::uint16_t>(y)[i] = static_cast<std::uint16_t>(v * 65535 + x); break;
                    // This stretches 0..1 to -0.1..1.1, so float images hold samples on both sides
                    // of the range and the writer has to clamp them.
                    case SampleType::f32: image.row<float>(y)[i] = static_cast<float>(v * 1.2 - 0.1); break;
                }
            }
        }
    }
    return image;
}

// The sample libpng should read back, widened to 16 bits.
std::uint16_t expected_sample(const Image& image, std::uint32_t x, std::uint32_t y, int c) {
    const std::size_t i = std::size_t{x} * image.channels() + c;
    switch (image.sample_type()) {
        // Multiplying by 257 repeats the byte in both halves, which maps 0 to 0 and 255 to 65535.
        // 0xAB becomes 0xABAB.
        case SampleType::u8: return static_cast<std::uint16_t>(image.row<std::uint8_t>(y)[i] * 257);
        case SampleType::u16: return image.row<std::uint16_t>(y)[i];
        case SampleType::f32: {
            // Mirrors what the file can hold: PNG has no float samples, so values outside 0..1
            // land on the nearest end before scaling.
            const float v = std::clamp(image.row<float>(y)[i], 0.0f, 1.0f);
            return static_cast<std::uint16_t>(std::lround(v * 65535.0));
        }
    }
    return 0;
}

TEST(PngWriter, ImagesReadBackExactly) {
    static const struct {
        const char* name;
        int channels;
        SampleType type;
        RowFilter filter;
        int level;
    } cases[] = {
        {"grey 8", 1, SampleType::u8, RowFilter::adaptive_sum, 1},
        {"grey+alpha 8", 2, SampleType::u8, RowFilter::adaptive_entropy, 5},
        {"RGB 8", 3, SampleType::u8, RowFilter::none, 0},
        {"RGBA 8", 4, SampleType::u8, RowFilter::adaptive_sum, 12},
        {"grey 16", 1, SampleType::u16, RowFilter::adaptive_sum, 1},
        {"RGBA 16", 4, SampleType::u16, RowFilter::adaptive_entropy, 10},
        {"RGB float", 3, SampleType::f32, RowFilter::adaptive_sum, 1},
        {"RGBA float", 4, SampleType::f32, RowFilter::adaptive_sum, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = gradient(37, 21, c.channels, c.type);
        PngWriteOptions options;
        options.filter = c.filter;
        options.deflate_level = c.level;
        auto file = write_png(image, options);
        ASSERT_TRUE(file) << file.error().message;
        // Float images are expected as 16-bit files, like u16 ones; an 8-bit file would lose
        // precision that the sample comparison below needs.
        EXPECT_EQ(prv::testing::file_bit_depth(*file), c.type == SampleType::u8 ? 8 : 16);
        const auto decoded = prv::testing::decode_with_libpng(*file);
        ASSERT_EQ(decoded.error, "");
        for (std::uint32_t y = 0; y < image.height(); ++y) {
            for (std::uint32_t x = 0; x < image.width(); ++x) {
                // The decoded samples are four per pixel with no gap between rows, whatever the
                // channel count of the source image.
                const std::uint16_t* px = decoded.samples.data() + (std::size_t{y} * image.width() + x) * 4;
                const int colours = c.channels >= 3 ? 3 : 1;
                // Float samples are scaled by the shared conversion, whose
                // rounding may differ from this test's by one step.
                const int tolerance = c.type == SampleType::f32 ? 1 : 0;
                // A grey source has one colour channel, which libpng copies to red, green and
                // blue, so all three are compared with channel 0.
                for (int k = 0; k < 3; ++k) {
                    ASSERT_NEAR(px[k], expected_sample(image, x, y, colours == 3 ? k : 0), tolerance);
                }
                // Alpha is the last channel of the source. Without one, libpng's filler must be
                // fully opaque, 65535.
                ASSERT_NEAR(px[3], image.has_alpha() ? expected_sample(image, x, y, c.channels - 1) : 65535, tolerance);
            }
        }
    }
}

TEST(PngWriter, ExtraChunksFollowTheHeader) {
    PngWriteOptions options;
    options.extra_chunks.push_back(ExtraChunk{"pHYs", phys_for_dpi(72)});
    auto file = write_png(gradient(8, 8, 4, SampleType::u8), options);
    ASSERT_TRUE(file);
    const auto types = prv::testing::chunk_types(*file);
    // The four are IHDR, pHYs, one IDAT and IEND, so the extra chunk sits between the header and
    // the pixel data, where PNG requires pHYs to be.
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[1], "pHYs");
    // The bytes are two big-endian 32-bit counts of pixels per metre and a unit byte, 1 for metre.
    // 72 / 0.0254 is 2834.6, rounded to 2835, which is 0x0B13.
    EXPECT_EQ(phys_for_dpi(72), (std::vector<std::uint8_t>{0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}));  // 2835
    EXPECT_EQ(phys_for_dpi(300), (std::vector<std::uint8_t>{0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1}));  // 11811
}

TEST(PngWriter, RefusesLayoutsThatDoNotAddUp) {
    // Thirty bytes are enough for one row of four RGB pixels (12 bytes) but not for four rows
    // (48), so each case below breaks the rule it is named after. The six palette bytes also serve
    // as a grey key, which in PNG takes two.
    std::vector<std::uint8_t> rows(30, 0);
    std::vector<std::uint8_t> palette(6, 0);
    const struct {
        const char* name;
        PngPixels pixels;
    } cases[] = {
        {"zero width", {0, 1, ColourType::rgb, 8, rows, 0}},
        {"rows too short", {4, 4, ColourType::rgb, 8, rows, 12}},
        {"stride below the row", {4, 1, ColourType::rgb, 8, rows, 11}},
        {"bit depth not allowed", {4, 1, ColourType::rgb, 4, rows, 12}},
        {"palette missing", {4, 1, ColourType::palette, 8, rows, 4}},
        {"key of the wrong size", {4, 1, ColourType::grey, 8, rows, 4, {}, palette}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = write_png(c.pixels);
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().message, "Invalid pixel layout");
    }
}

}  // namespace
}  // namespace prv::imaging::png
