/*
 * Checks that turning a picture by its EXIF orientation puts each pixel in the right place, and
 * that the orientation value is read from raw EXIF bytes with 1 as the fallback. Small
 * hand-written results cover the turns, there-and-back turns cover wider samples, and damaged
 * blocks cover the reader.
 */
#include "imaging/orientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "image_fixtures.h"

namespace prv::imaging {
namespace {

// A 3 x 2 grey picture with the values 1..6 in reading order.
Image numbered() {
    Image img(3, 2, 1, SampleType::u8);
    for (std::uint32_t i = 0; i < 6; ++i) img.data()[i] = static_cast<std::uint8_t>(i + 1);
    return img;
}

TEST(Orientation, EachValueTurnsThePixels) {
    // 1 2 3
    // 4 5 6
    static const struct {
        // Values 5 to 8 swap width and height. For 6, the left column read upwards (4, 1) becomes
        // the first row. The value 9 lies outside 1..8 and must leave the picture as it was.
        std::uint8_t orientation;
        std::uint32_t width, height;
        std::vector<std::uint8_t> expected;
    } cases[] = {
        {1, 3, 2, {1, 2, 3, 4, 5, 6}},
        {2, 3, 2, {3, 2, 1, 6, 5, 4}},
        {3, 3, 2, {6, 5, 4, 3, 2, 1}},
        {4, 3, 2, {4, 5, 6, 1, 2, 3}},
        {5, 2, 3, {1, 4, 2, 5, 3, 6}},
        {6, 2, 3, {4, 1, 5, 2, 6, 3}},
        {7, 2, 3, {6, 3, 5, 2, 4, 1}},
        {8, 2, 3, {3, 6, 2, 5, 1, 4}},
        {9, 3, 2, {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        Image out = apply_orientation(numbered(), c.orientation);
        ASSERT_EQ(out.width(), c.width);
        ASSERT_EQ(out.height(), c.height);
        // Six bytes are the whole picture, one per pixel, read as one run without row padding.
        EXPECT_EQ(std::vector<std::uint8_t>(out.data(), out.data() + 6), c.expected);
    }
}

TEST(Orientation, KeepsMultiByteLayouts) {
    Image rgba16 = fixtures::gradient(5, 3, 4, SampleType::u16);
    // 6 and 8 are opposite quarter turns, so 5 x 3 becomes 3 x 5 and then 5 x 3 again. The clone
    // keeps the source for the comparison.
    Image turned = apply_orientation(apply_orientation(rgba16.clone(), 6), 8);
    EXPECT_EQ(fixtures::max_difference(turned, rgba16), 0.0);
    Image f = fixtures::gradient(5, 3, 3, SampleType::f32);
    Image twice = apply_orientation(apply_orientation(f.clone(), 3), 3);
    EXPECT_EQ(fixtures::max_difference(twice, f), 0.0);
}

TEST(Orientation, ReadsTheTagFromExif) {
    using fixtures::exif_block;
    std::vector<std::uint8_t> truncated = exif_block(6);
    truncated.resize(truncated.size() - 8);
    std::vector<std::uint8_t> long_type = exif_block(6, true, false);
    static const struct {
        const char* name;
        std::vector<std::uint8_t> exif;
        std::uint8_t expected;
    } cases[] = {
        {"little-endian with prefix", exif_block(6), 6},
        {"big-endian without prefix", exif_block(8, true, false), 8},
        {"value out of range", exif_block(9), 1},
        {"value zero", exif_block(0), 1},
        {"truncated entry", truncated, 1},
        {"empty", {}, 1},
        {"garbage", {'E', 'x', 'i', 'f', 0, 0, 'X', 'X', 0, 42, 0, 0, 0, 8}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exif_orientation(c.exif), c.expected);
    }
}

}  // namespace
}  // namespace prv::imaging
