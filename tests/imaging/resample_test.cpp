/*
 * Checks the Lanczos3 resize against a slow double-precision version written here and against
 * properties that hold without a reference. reference_resize runs reference_1d along the rows and
 * then, after a transpose, along the columns, with weights from reference_kernel. The remaining
 * tests compare the resize with itself: a window with the cut of the full result and a banded run
 * with a single one, both byte for byte. The last test looks at the weights directly.
 */
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "image_fixtures.h"

namespace prv::imaging {
namespace {

using fixtures::gradient;
using fixtures::max_difference;

// A straightforward double-precision Lanczos3: every weight computed from the
// kernel for every output sample, no tables, no intermediate rounding.
double reference_kernel(double x) {
    // The kernel ends at three source pixels on either side. The sinc needs its own case at 0,
    // where the formula would divide zero by zero; the limit there is 1.
    if (std::fabs(x) >= 3.0) return 0.0;
    auto sinc = [](double v) { return v == 0.0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
    return sinc(x) * sinc(x / 3.0);
}

// The samples of a position lie side by side, and line number `line` starts at line * stride in
// the input. The output lines are packed, out_n * count samples each.
std::vector<double> reference_1d(const std::vector<double>& in, std::size_t in_n, std::size_t out_n, std::size_t stride,
                                 std::size_t count, std::size_t outer) {
    // `count` interleaved samples per position, `outer` independent lines.
    std::vector<double> out(out_n * count * outer);
    const double scale = static_cast<double>(in_n) / out_n;
    // When shrinking, the kernel is stretched by the scale so that it averages over the skipped
    // pixels; when enlarging it keeps its natural width. From 100 to 50 the scale is 2 and the
    // kernel reaches 6 source pixels each way; from 100 to 200 it stays at 3.
    const double fs = std::max(scale, 1.0);
    for (std::size_t line = 0; line < outer; ++line) {
        for (std::size_t o = 0; o < out_n; ++o) {
            // Pixels are taken at their centres, hence the halves here and in the weight below.
            // From 100 to 50, output 0 is centred at 1.0, midway between the centres of source
            // pixels 0 and 1 at 0.5 and 1.5. Leaving out the halves would shift the picture.
            const double center = (o + 0.5) * scale;
            double sum_w = 0.0;
            std::vector<double> acc(count, 0.0);
            for (std::size_t i = 0; i < in_n; ++i) {
                const double w = reference_kernel((i + 0.5 - center) / fs);
                if (w == 0.0) continue;
                sum_w += w;
                for (std::size_t c = 0; c < count; ++c) acc[c] += w * in[line * stride + i * count + c];
            }
            // Near an edge part of the kernel falls outside the image and those weights are simply
            // missing. Dividing by the sum of the weights used makes up for that; otherwise
            // borders would change in brightness.
            for (std::size_t c = 0; c < count; ++c) out[line * out_n * count + o * count + c] = acc[c] / sum_w;
        }
    }
    return out;
}

// Expects 8-bit samples. An axis whose size does not change is skipped, and the values stay in
// double precision from the first pass to the last, so rounding happens once at the end.
Image reference_resize(const Image& img, std::uint32_t w, std::uint32_t h) {
    const std::size_t c = img.channels();
    std::vector<double> px(static_cast<std::size_t>(img.width()) * img.height() * c);
    for (std::uint32_t y = 0; y < img.height(); ++y)
        for (std::size_t i = 0; i < img.width() * c; ++i) px[y * img.width() * c + i] = img.row<std::uint8_t>(y)[i];
    // Rows first (horizontal), then columns through a transpose.
    std::vector<double> horiz = w == img.width() ? px : reference_1d(px, img.width(), w, img.width() * c, c, img.height());
    // Stores the picture column by column, so that a column becomes one contiguous line and the
    // same one-dimensional routine can resize the height. There are then `w` lines of img.height()
    // positions.
    std::vector<double> transposed(horiz.size());
    for (std::uint32_t y = 0; y < img.height(); ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::size_t k = 0; k < c; ++k) transposed[(x * img.height() + y) * c + k] = horiz[(y * w + x) * c + k];
    std::vector<double> vert =
        h == img.height() ? transposed : reference_1d(transposed, img.height(), h, img.height() * c, c, w);
    Image out(w, h, static_cast<int>(c), SampleType::u8);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::size_t k = 0; k < c; ++k) {
                // Lanczos has negative lobes, so results near sharp edges can fall below 0 or
                // above 255. They are clamped before the cast, and adding a half before the floor
                // rounds to the nearest level.
                const double v = std::min(255.0, std::max(0.0, vert[(x * h + y) * c + k]));
                out.row<std::uint8_t>(y)[x * c + k] = static_cast<std::uint8_t>(std::floor(v + 0.5));
            }
    return out;
}

TEST(Resample, MatchesTheDoublePrecisionReference) {
    static const struct {
        const char* name;
        std::uint32_t w, h;
        int channels;
        std::uint32_t to_w, to_h;
    } cases[] = {
        {"shrink rgb", 97, 61, 3, 40, 25},
        {"shrink rgba a lot", 120, 90, 4, 11, 7},
        {"enlarge grey", 30, 20, 1, 71, 45},
        {"grey+alpha mixed", 50, 40, 2, 80, 13},
        {"width only", 97, 61, 3, 33, 61},
        {"height only", 64, 64, 4, 64, 17},
        {"to one pixel", 23, 17, 3, 1, 1},
        {"thin strip", 500, 3, 3, 7, 1},
    };
    // The cases cover shrinking and enlarging, the two mixed, and one axis left alone, which takes
    // the skipping branches of the reference. One level of difference is allowed because the
    // reference rounds only at the end and the resize may round differently.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image src = gradient(c.w, c.h, c.channels, SampleType::u8, 7);
        Image ours = resize_lanczos3(src, c.to_w, c.to_h);
        ASSERT_EQ(ours.width(), c.to_w);
        ASSERT_EQ(ours.height(), c.to_h);
        EXPECT_LE(max_difference(ours, reference_resize(src, c.to_w, c.to_h)), 1.0);
    }
}

TEST(Resample, ConstantColourStaysConstant) {
    static const struct {
        const char* name;
        SampleType type;
        int channels;
        float value;
    } cases[] = {
        {"u8 rgb", SampleType::u8, 3, 0.7f},     {"u8 white rgba", SampleType::u8, 4, 1.0f},
        {"u8 black grey", SampleType::u8, 1, 0.0f}, {"u16 rgb", SampleType::u16, 3, 0.3f},
        {"u16 max", SampleType::u16, 2, 1.0f},   {"f32 rgb", SampleType::f32, 3, 0.25f},
    };
    static const std::uint32_t sizes[][2] = {{13, 9}, {200, 150}, {1, 1}, {64, 3}, {57, 120}};
    // A flat image must stay flat at any size, which holds only if the weights of an output pixel
    // add up to one in the arithmetic used. Integer types get no tolerance: the expected image is
    // built from the same value, so it is quantised alike. White and black also show that nothing
    // wraps at the ends of the range.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image src = fixtures::constant(64, 48, c.channels, c.type, c.value);
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
            Image out = resize_lanczos3(src, s[0], s[1]);
            Image expected = fixtures::constant(s[0], s[1], c.channels, c.type, c.value);
            const double tolerance = c.type == SampleType::f32 ? 1e-6 : 0.0;
            EXPECT_LE(max_difference(out, expected), tolerance);
        }
    }
}

TEST(Resample, SizesRoundTripExactly) {
    Image src = gradient(73, 41, 3, SampleType::u8);
    Image same = resize_lanczos3(src, 73, 41);
    // Resizing to the same size must reproduce the source exactly, with no filtering at all.
    EXPECT_EQ(max_difference(same, src), 0.0);
    // Two of the sizes leave one axis unchanged, {1, 41} the height and {73, 200} the width. Going
    // through a smaller size loses detail, so only the size and channel count are checked after
    // the way back.
    static const std::uint32_t via[][2] = {{31, 17}, {146, 82}, {1, 41}, {73, 200}};
    for (const auto& v : via) {
        SCOPED_TRACE(std::to_string(v[0]) + "x" + std::to_string(v[1]));
        Image there = resize_lanczos3(src, v[0], v[1]);
        Image back = resize_lanczos3(there, 73, 41);
        EXPECT_EQ(back.width(), 73u);
        EXPECT_EQ(back.height(), 41u);
        EXPECT_EQ(back.channels(), 3);
    }
}

TEST(Resample, KeepsTheSampleType) {
    static const struct {
        const char* name;
        SampleType type;
        int channels;
    } cases[] = {{"u16 rgba", SampleType::u16, 4}, {"f32 rgb", SampleType::f32, 3}, {"u16 grey", SampleType::u16, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image src = gradient(40, 30, c.channels, c.type);
        Image out = resize_lanczos3(src, 20, 15);
        EXPECT_EQ(out.sample_type(), c.type);
        // One side resizes and then converts to 8 bits, the other converts first. They round at
        // different points, so two levels of difference are allowed.
        EXPECT_EQ(out.channels(), c.channels);
        // The 8-bit view of a 16-bit or float resize matches the 8-bit
        // resize of the 8-bit view closely.
        EXPECT_LE(max_difference(to_rgba8(out), to_rgba8(resize_lanczos3(to_rgba8(src), 20, 15))), 2.0);
    }
}

TEST(Resample, WindowMatchesTheCutOfTheFullResample) {
    static const struct {
        const char* name;
        int channels;
        SampleType type;
        std::uint32_t w, h, full_w, full_h, x0, y0, ww, wh;
    } cases[] = {
        {"enlarge both, inner window", 3, SampleType::u8, 50, 40, 125, 100, 17, 9, 100, 80},
        {"shrink both, corner window", 4, SampleType::u8, 300, 200, 150, 100, 0, 0, 75, 50},
        {"width kept, rows resampled", 1, SampleType::u8, 64, 48, 64, 96, 10, 33, 40, 40},
        {"height kept, columns resampled", 2, SampleType::u16, 48, 64, 96, 64, 3, 5, 70, 50},
        {"nothing resampled, window only", 3, SampleType::u16, 80, 60, 80, 60, 11, 7, 30, 20},
        {"float, last rows and columns", 4, SampleType::f32, 33, 21, 70, 45, 40, 20, 30, 25},
    };
    // A window has to use the sample positions of the full target size, not of its own size. The
    // last case ends exactly at the far corner: 40 + 30 = 70 columns and 20 + 25 = 45 rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image photo = gradient(c.w, c.h, c.channels, c.type);
        Image full = resize_lanczos3(photo, c.full_w, c.full_h);
        Image window = resize_lanczos3_window(photo, c.full_w, c.full_h, c.x0, c.y0, c.ww, c.wh);
        ASSERT_EQ(window.width(), c.ww);
        ASSERT_EQ(window.height(), c.wh);
        ASSERT_EQ(window.channels(), c.channels);
        ASSERT_EQ(window.sample_type(), c.type);
        // Rows are addressed as bytes for all sample types, so the horizontal offset must be in
        // bytes too. For two channels of 16 bits a pixel is 4 bytes, and x0 = 3 skips 12.
        const std::size_t px = full.pixel_bytes();
        for (std::uint32_t y = 0; y < c.wh; ++y) {
            // The match is exact even for float, so the window must go through the same arithmetic
            // in the same order as the full resample.
            ASSERT_EQ(std::memcmp(window.row<std::uint8_t>(y), full.row<std::uint8_t>(c.y0 + y) + c.x0 * px,
                                  window.row_bytes()),
                      0)
                << "row " << y;
        }
    }
}

TEST(Resample, BandsOnSeveralThreadsMakeTheSamePixels) {
    static const struct {
        const char* name;
        int channels;
        SampleType type;
        std::uint32_t w, h, to_w, to_h;
        unsigned helpers;
        PhotoSpan span;  // zero: the whole image
    } cases[] = {
        {"shrink, two bands", 3, SampleType::u8, 640, 480, 200, 150, 1, {}},
        {"shrink, four bands of uneven rows", 4, SampleType::u8, 601, 457, 203, 155, 3, {}},
        {"enlarge", 1, SampleType::u8, 60, 45, 200, 150, 1, {}},
        {"height kept, columns resampled", 2, SampleType::u16, 300, 128, 100, 128, 1, {}},
        {"width kept, rows resampled", 3, SampleType::u16, 90, 400, 90, 130, 2, {}},
        {"float", 4, SampleType::f32, 200, 160, 90, 70, 1, {}},
        {"a reduced decode's span", 3, SampleType::u8, 401, 301, 150, 112, 1, {400.5, 300.25}},
        {"too few rows to share: one band", 3, SampleType::u8, 400, 60, 200, 30, 3, {}},
    };
    // `helpers` counts the threads besides the calling one, so 1 stands for two bands and 3 for
    // four. 155 rows do not divide by four, which makes the bands uneven; an error in where a band
    // starts would show as a wrong row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Image photo = gradient(c.w, c.h, c.channels, c.type);
        // A zero width stands for the whole image. The explicit span of 400.5 x 300.25 is slightly
        // less than the 401 x 301 pixels that hold it, and both calls get the same span, so the
        // bands must honour its fractions too.
        const PhotoSpan span = c.span.width > 0 ? c.span : whole_span(photo);
        const Image alone = resize_lanczos3(photo, c.to_w, c.to_h, span);
        const Image banded = resize_lanczos3_in_bands(photo, c.to_w, c.to_h, span, c.helpers);
        ASSERT_EQ(banded.width(), c.to_w);
        ASSERT_EQ(banded.height(), c.to_h);
        ASSERT_EQ(banded.sample_type(), c.type);
        for (std::uint32_t y = 0; y < c.to_h; ++y) {
            // Compares bytes, so splitting the work may not change even the last bit of a float
            // sample.
            ASSERT_EQ(std::memcmp(banded.row<std::uint8_t>(y), alone.row<std::uint8_t>(y), alone.row_bytes()), 0)
                << "row " << y;
        }
    }
}

TEST(Resample, TapsAreNormalisedAndWidenWhenShrinking) {
    static const struct {
        std::uint32_t in, out;
        std::size_t max_taps;
    } cases[] = {{100, 50, 13}, {100, 200, 7}, {6000, 2048, 19}, {10, 1, 10}};
    // The limits follow from the kernel's width. From 100 to 50 it spans 12 source pixels, so at
    // most 13 taps are allowed; when enlarging it spans 6, so 7. From 10 to 1 it would span 60,
    // but the source has just 10 pixels.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
        auto taps = lanczos3_taps(c.in, c.out);
        ASSERT_EQ(taps.size(), c.out);
        for (const auto& t : taps) {
            double sum = 0;
            for (double w : t.weights) sum += w;
            EXPECT_NEAR(sum, 1.0, 1e-12);
            EXPECT_LE(t.weights.size(), c.max_taps);
            // The taps are one run of source pixels starting at `first`, and it must end inside
            // the source, also for the outputs at the far edge.
            EXPECT_LE(t.first + t.weights.size(), c.in);
        }
    }
    EXPECT_DOUBLE_EQ(lanczos3(0.0), 1.0);
    // In floating point the sine of pi is not exactly zero, so this needs a tiny tolerance. At 3
    // and beyond the kernel is cut off, so those values must be exactly zero, on the negative side
    // as well.
    EXPECT_NEAR(lanczos3(1.0), 0.0, 1e-15);
    EXPECT_EQ(lanczos3(3.0), 0.0);
    EXPECT_EQ(lanczos3(-3.5), 0.0);
}

}  // namespace
}  // namespace prv::imaging
