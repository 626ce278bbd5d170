// Decoding toward a resample target: the reduced JPEG and WebP decodes must
// change nothing but the time a resize takes. Every final size, window and
// orientation is that of the whole photo, and the pixels stay close to it.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "image_fixtures.h"
#include "imaging/decode.h"
#include "imaging/sizing.h"
#include "imaging/webp_compressor.h"

namespace prv::imaging {
namespace {

using namespace fixtures;

// Short, for the tables below.
SizingOptions sizing(SizingMode mode, std::uint32_t bw, std::uint32_t bh, bool enlarge = false) {
    return sizing_options(mode, bw, bh, enlarge);
}

// Walks both images by the size of `a`, so `b` must have the same size and channel count and both
// must hold 8-bit samples; the callers assert the sizes and channels first. The result is in 8-bit
// levels per sample, and an image without samples gives 0 instead of dividing by zero.
double mean_difference(const Image& a, const Image& b) {
    double sum = 0;
    const std::size_t samples = std::size_t{a.width()} * a.height() * static_cast<std::size_t>(a.channels());
    for (std::uint32_t y = 0; y < a.height(); ++y) {
        const std::uint8_t* pa = a.row<std::uint8_t>(y);
        const std::uint8_t* pb = b.row<std::uint8_t>(y);
        for (std::size_t i = 0; i < a.row_bytes(); ++i) sum += std::abs(int{pa[i]} - int{pb[i]});
    }
    return samples == 0 ? 0 : sum / static_cast<double>(samples);
}

TEST(ReducedDecode, JpegScaleIsTheSmallestStillTwiceTheTarget) {
    static const struct {
        const char* name;
        Dimensions photo, target;
        std::uint32_t eighths;
    } cases[] = {
        {"24 MP into 2048", {6000, 4000}, {2048, 1365}, 6},
        {"24 MP into 1000", {6000, 4000}, {1000, 667}, 3},
        {"tiny target reaches an eighth", {8000, 8000}, {100, 100}, 1},
        {"odd sides round up as libjpeg does", {1001, 1001}, {100, 100}, 2},
        {"exactly half: allowed, but no eighth below 8 is twice", {4000, 3000}, {2000, 1500}, 8},
        {"one pixel over half on one side", {4000, 3000}, {2001, 1500}, 8},
        {"over half on the other side", {4000, 3000}, {1000, 1501}, 8},
        {"half of an odd side rounds against reducing", {4001, 3001}, {1000, 1501}, 8},
        {"the tighter side decides", {6000, 1000}, {600, 100}, 2},
        {"a zero target never reduces", {6000, 4000}, {0, 0}, 8},
        {"a target larger than the photo", {600, 400}, {1200, 800}, 8},
    };
    // The expected scale is the smallest number of eighths at which both sides, rounded up, are at
    // least twice the target, or 8 when no smaller one will do. For 6000 x 4000 into 1000 x 667,
    // 3/8 gives 2250 x 1500, which covers 2000 x 1334, while 2/8 gives a width of 1500 and falls
    // short.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t eighths = jpeg_reduced_eighths(c.photo, c.target);
        EXPECT_EQ(eighths, c.eighths);
        const Dimensions scaled = jpeg_scaled_size(c.photo, eighths);
        if (eighths < 8) {
            EXPECT_GE(scaled.width, 2 * c.target.width);
            EXPECT_GE(scaled.height, 2 * c.target.height);
            // Proves that the scale is minimal: at one eighth less, at least one side must drop
            // under twice the target. When the answer is 1 this asks for the size at zero eighths,
            // which has to fall short as well.
            const Dimensions below = jpeg_scaled_size(c.photo, eighths - 1);
            EXPECT_TRUE(below.width < 2 * c.target.width || below.height < 2 * c.target.height);
        } else {
            // Eight eighths means no reduction, so the scaled size must be the photo's own, with
            // no rounding applied.
            EXPECT_EQ(scaled, c.photo);
        }
    }
}

// The reduction depends on the format: the JPEG and opaque WebP sources may be decoded smaller,
// while the cases below expect WebP with alpha and PNG to come back whole whatever the target.
enum class Source { jpeg_rgb, jpeg_grey, webp_opaque, webp_alpha, png };

// The test pattern of a size and layout, made once per test program.
const Image& pattern(std::uint32_t w, std::uint32_t h, int channels) {
    // The callers keep references into this map. That works because a std::map never moves its
    // elements when others are added; a container that relocates them would leave earlier
    // references dangling. try_emplace makes an empty image for a new key, which is filled just
    // once.
    static std::map<std::tuple<std::uint32_t, std::uint32_t, int>, Image> made;
    auto [at, fresh] = made.try_emplace({w, h, channels});
    if (fresh) at->second = gradient(w, h, channels, SampleType::u8);
    return at->second;
}

// The width and height are those of the stored pixels. The orientation is written as a tag and
// does not turn them, so 1600 x 1200 with orientation 6 is upright at 1200 x 1600 after decoding.
Bytes encode_source(Source source, std::uint32_t w, std::uint32_t h, std::uint16_t orientation) {
    switch (source) {
        case Source::jpeg_rgb: return encode_jpeg(pattern(w, h, 3), 92, orientation);
        case Source::jpeg_grey: return encode_jpeg(pattern(w, h, 1), 92, orientation);
        case Source::webp_opaque: return encode_webp(pattern(w, h, 3), orientation);
        case Source::webp_alpha: return encode_webp(pattern(w, h, 4), orientation);
        case Source::png: return encode_png(pattern(w, h, 3), {.orientation = orientation});
    }
    // Not reached for the enumerators above, which all return; it gives the function a value on
    // the remaining path.
    return {};
}

// The import sizing (fit, crop, pad) of a photo decoded toward its target
// against the same sizing of the whole photo: same size, close pixels, and
// the decode reduced exactly where it may be.
TEST(ReducedDecode, SizingOfAReducedPhotoMatchesTheWholePhoto) {
    // The decoded sizes follow from the sized photo, doubled. Fitting 1600 x 1200 into 400 x 400
    // gives 400 x 300, so at least 800 x 600 is needed, which is 4/8. Cropping to 300 x 300 needs
    // a frame that covers the box, again 400 x 300. An opaque WebP is not tied to eighths and is
    // decoded at exactly twice the target: 200 x 150 becomes 400 x 300.
    static const struct {
        const char* name;
        Source source;
        // The stored size, before the orientation is applied. For orientations 5 to 8 the upright
        // sides are swapped, so the box has to be compared with the swapped sides. With
        // orientation 5 and a 200 x 400 box, the upright result is 200 x 267, so the stored decode
        // must cover 534 x 400: 3/8, or 600 x 450.
        std::uint32_t w, h;
        std::uint16_t orientation;  // 0: no EXIF
        SizingOptions options;
        Dimensions decoded;  // the upright size decode_source_toward answers
    } cases[] = {
        {"fit, a quarter", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::fit, 400, 400), {800, 600}},
        {"fit, turned a quarter (6)", Source::jpeg_rgb, 1600, 1200, 6, sizing(SizingMode::fit, 400, 400), {600, 800}},
        // Upright 1200 x 1600 into 400 x 200 is 150 x 200: twice that in the
        // stored orientation is 400 x 300, an eighth of 2/8. Unturned, the
        // same box would need 3/8.
        {"fit, turned (8), wide box", Source::jpeg_rgb, 1600, 1200, 8, sizing(SizingMode::fit, 400, 200), {300, 400}},
        {"fit, unturned, wide box", Source::jpeg_rgb, 1600, 1200, 1, sizing(SizingMode::fit, 400, 200), {600, 450}},
        {"fit, mirrored (2) is not turned", Source::jpeg_rgb, 1600, 1200, 2, sizing(SizingMode::fit, 400, 200), {600, 450}},
        {"fit, turned (5)", Source::jpeg_rgb, 1600, 1200, 5, sizing(SizingMode::fit, 200, 400), {450, 600}},
        {"fit, odd sides", Source::jpeg_rgb, 1203, 797, 0, sizing(SizingMode::fit, 150, 150), {301, 200}},
        {"fit, grey", Source::jpeg_grey, 1600, 1200, 0, sizing(SizingMode::fit, 400, 400), {800, 600}},
        {"fit, box over half: whole", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::fit, 1000, 1000), {1600, 1200}},
        {"fit, exactly half: whole", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::fit, 800, 800), {1600, 1200}},
        {"fit, box larger than the photo", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::fit, 3000, 3000),
         {1600, 1200}},
        {"fit, enlarging", Source::jpeg_rgb, 800, 600, 0, sizing(SizingMode::fit, 3000, 3000, true), {800, 600}},
        {"crop, frame 400 x 300", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::crop, 300, 300), {800, 600}},
        {"crop, turned (6)", Source::jpeg_rgb, 1600, 1200, 6, sizing(SizingMode::crop, 300, 300), {600, 800}},
        {"crop, frame over half: whole", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::crop, 700, 700),
         {1600, 1200}},
        {"crop, too small to crop", Source::jpeg_rgb, 800, 600, 0, sizing(SizingMode::crop, 900, 900), {800, 600}},
        {"pad, a little under a quarter", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::pad, 300, 300),
         {600, 450}},
        {"pad, turned (7)", Source::jpeg_rgb, 1600, 1200, 7, sizing(SizingMode::pad, 300, 300), {450, 600}},
        {"pad, box over half: whole", Source::jpeg_rgb, 1600, 1200, 0, sizing(SizingMode::pad, 900, 900),
         {1600, 1200}},
        {"WebP, opaque: twice the target", Source::webp_opaque, 800, 600, 0, sizing(SizingMode::fit, 200, 200),
         {400, 300}},
        // Upright 600 x 800 into 150 x 150 is 113 x 150 (112.5 rounded).
        {"WebP, opaque, turned (6)", Source::webp_opaque, 800, 600, 6, sizing(SizingMode::fit, 150, 150), {226, 300}},
        {"WebP, opaque, over half: whole", Source::webp_opaque, 800, 600, 0, sizing(SizingMode::fit, 450, 450),
         {800, 600}},
        {"WebP with alpha: whole", Source::webp_alpha, 800, 600, 0, sizing(SizingMode::fit, 200, 200), {800, 600}},
        {"PNG: whole", Source::png, 1600, 1200, 0, sizing(SizingMode::fit, 400, 400), {1600, 1200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = encode_source(c.source, c.w, c.h, c.orientation);

        // The whole decode is the yardstick: its image is already upright, so its width and height
        // are what full_size of the reduced decode has to report.
        auto whole = decode_source(bytes);
        ASSERT_TRUE(whole.has_value()) << whole.error().message;
        // The target is made from the options alone, before anything is known about the photo.
        // Matching it against the photo's size and orientation is left to the decode.
        auto reduced = decode_source_toward(bytes, sizing_target(c.options));
        ASSERT_TRUE(reduced.has_value()) << reduced.error().message;
        EXPECT_EQ(reduced->orientation, whole->orientation);
        EXPECT_EQ(reduced->full_size, (Dimensions{whole->image.width(), whole->image.height()}));
        // Pins how far the decode was reduced. Without this check a decoder that ignored the
        // target and returned the whole photo would pass all the comparisons below.
        EXPECT_EQ((Dimensions{reduced->image.width(), reduced->image.height()}), c.decoded);
        EXPECT_EQ(reduced->image.channels(), whole->image.channels());

        // The two calls differ in what they receive: bare pixels here, and below the whole decode
        // result, which also carries full_size. The sizing of a reduced photo can therefore be
        // worked out from the original dimensions.
        auto expected = apply_sizing(whole->image, c.options);
        auto got = apply_sizing(*reduced, c.options);
        // A sizing ends in one of three ways: an error, success without an image, or an image. The
        // reduced photo must end the same way as the whole one, with the same message on an error,
        // and pixels are compared only in the third case.
        ASSERT_EQ(expected.has_value(), got.has_value());
        if (!expected) {
            EXPECT_EQ(got.error().message, expected.error().message);
            continue;
        }
        ASSERT_EQ(expected->has_value(), got->has_value());
        if (!expected->has_value()) continue;
        const Image& e = **expected;
        const Image& g = **got;
        // Shows why the original size must be kept. 1203 x 797 fitted into 150 x 150 is 150 x 99
        // (99.4 rounded), but computed from its 301 x 200 reduction it would be 150 x 100 (99.7
        // rounded). The sizes are also asserted before mean_difference, which relies on them being
        // equal.
        ASSERT_EQ(g.width(), e.width());
        ASSERT_EQ(g.height(), e.height());
        ASSERT_EQ(g.channels(), e.channels());
        // A misplaced or unturned reduction differs by levels to tens of
        // levels on this pattern (a reduction mapped by its rounded-up pixel
        // count instead of its span: about 3); a faithful one by a third.
        EXPECT_LT(mean_difference(g, e), 1.0);
    }
}

// The encoders' fit into a box (either side may be missing) of a photo
// decoded toward fit_in_box_target, against the whole photo's.
TEST(ReducedDecode, EncoderFitOfAReducedPhotoMatchesTheWholePhoto) {
    // A missing side does not limit the fit. With a height of 150 alone, 1600 x 1200 becomes 200 x
    // 150, and twice that is 400 x 300, or 2/8. The WebP turned by orientation 8 is upright at 600
    // x 800, fits 125 x 125 as 94 x 125 (93.75 rounded) and is decoded at 188 x 250.
    static const struct {
        const char* name;
        Source source;
        std::uint32_t w, h;
        std::uint16_t orientation;
        std::optional<std::uint32_t> max_width, max_height;
        Dimensions decoded;
    } cases[] = {
        {"both sides", Source::jpeg_rgb, 1600, 1200, 0, 400, 400, {800, 600}},
        {"width only", Source::jpeg_rgb, 1600, 1200, 0, 400, std::nullopt, {800, 600}},
        {"height only", Source::jpeg_rgb, 1600, 1200, 0, std::nullopt, 150, {400, 300}},
        {"height only, turned (6)", Source::jpeg_rgb, 1600, 1200, 6, std::nullopt, 200, {300, 400}},
        {"no box", Source::jpeg_rgb, 1600, 1200, 0, std::nullopt, std::nullopt, {1600, 1200}},
        {"box the photo fits", Source::jpeg_rgb, 1600, 1200, 0, 1600, 1200, {1600, 1200}},
        {"box over half", Source::jpeg_rgb, 1600, 1200, 0, 1000, 1000, {1600, 1200}},
        {"WebP, opaque", Source::webp_opaque, 800, 600, 8, 125, 125, {188, 250}},
        {"WebP with alpha", Source::webp_alpha, 800, 600, 0, 125, 125, {800, 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = encode_source(c.source, c.w, c.h, c.orientation);
        auto whole = decode_source(bytes);
        ASSERT_TRUE(whole.has_value()) << whole.error().message;
        auto reduced = decode_source_toward(bytes, fit_in_box_target(c.max_width, c.max_height));
        ASSERT_TRUE(reduced.has_value()) << reduced.error().message;
        // Has to come before the fits below, which move the decoded images away; neither `whole`
        // nor `reduced` is read after that.
        EXPECT_EQ((Dimensions{reduced->image.width(), reduced->image.height()}), c.decoded);

        // As with apply_sizing, the whole photo goes in as plain pixels and the reduced one as its
        // decode result, and both must give the same final size.
        const Image e = fit_in_box(std::move(whole->image), c.max_width, c.max_height);
        const Image g = fit_in_box(std::move(*reduced), c.max_width, c.max_height);
        ASSERT_EQ(g.width(), e.width());
        ASSERT_EQ(g.height(), e.height());
        ASSERT_EQ(g.channels(), e.channels());
        EXPECT_LT(mean_difference(g, e), 1.0);
    }
}

// A cut-off JPEG or WebP is refused the same way whether or not the decode
// is reduced: scaling must not let a damaged file through.
TEST(ReducedDecode, DamagedFilesAreRefusedAsByTheWholeDecode) {
    static const struct {
        const char* name;
        Source source;
    } cases[] = {{"JPEG", Source::jpeg_rgb}, {"WebP", Source::webp_opaque}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = encode_source(c.source, 800, 600, 0);
        // The front half keeps the header with the photo's dimensions, so the decode can still
        // choose a reduction and only then runs out of pixel data. libjpeg by itself treats an
        // early end as a warning and fills in the rest, so the refusal has to come from the
        // decoder around it.
        bytes.resize(bytes.size() / 2);
        auto whole = decode_source(bytes);
        // The fit is 200 x 150, well under half of 800 x 600, so an intact file would be decoded
        // reduced. A larger box would send both calls down the whole decode and compare it with
        // itself.
        auto reduced = decode_source_toward(bytes, sizing_target(sizing(SizingMode::fit, 200, 200)));
        ASSERT_FALSE(whole.has_value());
        ASSERT_FALSE(reduced.has_value());
        EXPECT_EQ(reduced.error().message, whole.error().message);
    }
}

}  // namespace
}  // namespace prv::imaging
