/*
 * Checks how a photo is fitted, cropped or padded to a box, first on images in memory and finally
 * on a file on disk. Most cases are rows of a table run through `apply_sizing`, which has three
 * outcomes: an error, success with no image when the photo can stay as it is, or success with a
 * new image. That is why the tests look at both the result and the optional inside it before
 * reading pixels. Option parsing and the preflight messages are tested without pixels, and the
 * file test uses `apply_sizing` as its reference for what must be on disk.
 */
#include "imaging/sizing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/resample.h"
#include "support/temp_dir.h"

namespace prv::imaging {
namespace {

using fixtures::max_difference;
using model::IssueSeverity;
using model::PreflightIssue;

// A photo of the given size whose pixels do not matter (fast to make).
Image blank(std::uint32_t w, std::uint32_t h, int channels = 3, SampleType type = SampleType::u8) {
    Image img(w, h, channels, type);
    // The pad test depends on this value: it looks for 0x40 in each colour channel inside the
    // placed photo, so the two must change together.
    std::fill_n(img.data(), img.size_bytes(), std::uint8_t{0x40});
    return img;
}

// By default nothing is enlarged, padding is white and the output format is taken not to keep
// transparency; a case names only what differs.
SizingOptions options(SizingMode mode, std::uint32_t bw, std::uint32_t bh, bool enlarge = false,
                      PaddingColor padding = PaddingColor::white(), bool keeps_transparency = false) {
    return fixtures::sizing_options(mode, bw, bh, enlarge, padding, keeps_transparency);
}

// Gives the first byte of a pixel. Callers compare four bytes from there, which is right only for
// 8-bit RGBA images, and must keep x and y inside the image because nothing is checked here.
const std::uint8_t* pixel(const Image& img, std::uint32_t x, std::uint32_t y) {
    return img.row<std::uint8_t>(y) + static_cast<std::size_t>(x) * img.pixel_bytes();
}

// Fit scales by the smaller of the two side ratios and crop by the larger. So 4000 x 3000 in a
// 2000 box takes 0.5 and gives 2000 x 1500, while cropping 1000 x 800 to 500 takes 0.625 to cover
// the box. A side that would shrink below one pixel is held at 1, as for 10000 x 1 in a 100 box.
TEST(Sizing, Geometry) {
    static const struct {
        const char* name;
        std::uint32_t w, h;
        SizingOptions o;
        std::uint32_t out_w, out_h;  // 0 x 0: unchanged
    } cases[] = {
        {"fit 4000x3000 into 2000x2000", 4000, 3000, options(SizingMode::fit, 2000, 2000), 2000, 1500},
        {"fit into larger box without enlarging", 4000, 3000, options(SizingMode::fit, 8000, 8000), 0, 0},
        {"fit into larger box with enlarging", 4000, 3000, options(SizingMode::fit, 8000, 8000, true), 8000, 6000},
        {"fit never yields a zero side", 10000, 1, options(SizingMode::fit, 100, 100), 100, 1},
        {"crop 1000x800 into 500x500", 1000, 800, options(SizingMode::crop, 500, 500), 500, 500},
        {"crop small photo with enlarging", 300, 300, options(SizingMode::crop, 500, 500, true), 500, 500},
        {"crop exactly the box", 500, 500, options(SizingMode::crop, 500, 500), 0, 0},
        // The full enlargement would be 1000 x 400000 (or 34000 x 1000), far
        // past the limits; only the box's window is ever made.
        {"crop of a sliver enlarged to the box", 1, 400, options(SizingMode::crop, 1000, 1000, true), 1000, 1000},
        {"crop of a panorama enlarged to the box", 17000, 500, options(SizingMode::crop, 1000, 1000, true), 1000, 1000},
        {"pad exactly the box", 800, 800, options(SizingMode::pad, 800, 800), 0, 0},
        {"pad 1000x500 into 800x800", 1000, 500, options(SizingMode::pad, 800, 800), 800, 800},
        {"pad small photo without enlarging", 500, 500, options(SizingMode::pad, 800, 800), 800, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image photo = blank(c.w, c.h);
        auto sized = apply_sizing(photo, c.o);
        ASSERT_TRUE(sized.has_value()) << sized.error().message;
        // A zero width in the table asks for success without an image, meaning the caller keeps
        // the photo it has; there are then no sides to compare.
        if (c.out_w == 0) {
            EXPECT_FALSE(sized->has_value());
            continue;
        }
        ASSERT_TRUE(sized->has_value());
        EXPECT_EQ((*sized)->width(), c.out_w);
        EXPECT_EQ((*sized)->height(), c.out_h);
        // Crop and pad turn even this 3-channel photo into 8-bit RGBA, whereas fit keeps the
        // photo's own layout, which FitKeepsTheColourType covers.
        if (c.o.mode != SizingMode::fit) {
            EXPECT_EQ((*sized)->channels(), 4);
            EXPECT_EQ((*sized)->sample_type(), SampleType::u8);
        }
    }
}

// The two size limits are separate. 20000 x 20000 passes the side limit of 32768 but makes 400
// million pixels, so the pixel limit refuses it. 40000 x 30000 breaks both, and the message about
// the side is the one given. A pad canvas counts in full even when the photo on it is not
// enlarged.
TEST(Sizing, Refusals) {
    static const struct {
        const char* name;
        std::uint32_t w, h;
        SizingOptions o;
        const char* error;
    } cases[] = {
        {"zero box fit", 100, 100, options(SizingMode::fit, 0, 600),
         "The size 0 x 600 isn't valid. Use whole numbers of pixels greater than zero."},
        {"zero box crop", 100, 100, options(SizingMode::crop, 0, 600),
         "The size 0 x 600 isn't valid. Use whole numbers of pixels greater than zero."},
        {"zero box pad", 100, 100, options(SizingMode::pad, 0, 600),
         "The size 0 x 600 isn't valid. Use whole numbers of pixels greater than zero."},
        {"crop too small", 300, 300, options(SizingMode::crop, 500, 500),
         "This image is too small to create 500 x 500 without enlarging it."},
        {"enlarging fit past the side limit", 4000, 3000, options(SizingMode::fit, 40000, 40000, true),
         "The resized image would be 40000 x 30000, which exceeds the 32768 pixel limit."},
        {"crop box past the pixel limit", 100, 100, options(SizingMode::crop, 20000, 20000, true),
         "The resized image would be 20000 x 20000, which exceeds the 100 million pixel limit."},
        {"pad canvas past the pixel limit", 100, 100, options(SizingMode::pad, 20000, 20000),
         "The resized image would be 20000 x 20000, which exceeds the 100 million pixel limit."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sized = apply_sizing(blank(c.w, c.h), c.o);
        // Must stop the test on failure, since there is no error to read from a successful result.
        ASSERT_FALSE(sized.has_value());
        EXPECT_EQ(sized.error().message, c.error);
    }
}

// The scale is 500/800 = 0.625, the larger ratio, which leaves 125 columns too many; half of that
// is 62.5, rounded down to 62, so the odd column is cut from the right.
TEST(Sizing, CropTakesTheCentredWindow) {
    Image photo = fixtures::gradient(1000, 800, 3, SampleType::u8);
    auto sized = apply_sizing(photo, options(SizingMode::crop, 500, 500));
    ASSERT_TRUE(sized.has_value() && sized->has_value());
    // Resampled to 625 x 500, window at x0 = 62.
    Image resampled = to_rgba8(resize_lanczos3(photo, 625, 500));
    for (std::uint32_t y : {0u, 250u, 499u}) {
        for (std::uint32_t x : {0u, 1u, 250u, 499u}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            // All four bytes must match, so cropping has to equal resampling the whole photo,
            // converting it to RGBA and then cutting out the window.
            EXPECT_EQ(std::memcmp(pixel(**sized, x, y), pixel(resampled, x + 62, y), 4), 0);
        }
    }
}

// The width needs a factor of 15 and the height only 0.3, so 15 wins and 2000 rows become 30000;
// (30000 - 600) / 2 gives the first row, 14700.
TEST(Sizing, CropWindowOfAHugeEnlargement) {
    // 40 x 2000 into 600 x 600: enlarged to 600 x 30000, window at y0 = 14700.
    Image photo = fixtures::gradient(40, 2000, 3, SampleType::u8);
    auto sized = apply_sizing(photo, options(SizingMode::crop, 600, 600, true));
    ASSERT_TRUE(sized.has_value()) << sized.error().message;
    ASSERT_TRUE(sized->has_value());
    // The reference is enlarged in full. A window made on its own must match it byte for byte, so
    // its filter positions have to be counted from the full enlargement and not from the window's
    // own edge.
    Image resampled = to_rgba8(resize_lanczos3(photo, 600, 30000));
    for (std::uint32_t y : {0u, 1u, 300u, 599u}) {
        for (std::uint32_t x : {0u, 299u, 599u}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(std::memcmp(pixel(**sized, x, y), pixel(resampled, x, y + 14700), 4), 0);
        }
    }
}

// The photo is scaled to fit, never enlarged in these cases, and centred with margins halved and
// rounded down. 1000 x 500 becomes 800 x 400 with (800 - 400) / 2 = 200 rows above it. 5 x 5 on 8
// x 10 leaves 3 columns and 5 rows, so it starts at 1, 2 and the larger parts go right and below.
TEST(Sizing, PadPlacesAndComposites) {
    const PaddingColor transparent = PaddingColor::transparent();
    static const struct {
        const char* name;
        std::uint32_t w, h;
        SizingOptions o;
        // The rectangle the photo should cover on the canvas: its top left corner, then its width
        // and height.
        std::uint32_t x0, y0, nw, nh;
        // Expected margin pixel as RGBA bytes. Transparent padding gives four zeros only when the
        // format keeps transparency; otherwise white takes its place.
        std::uint8_t canvas[4];
    } cases[] = {
        {"white", 1000, 500, options(SizingMode::pad, 800, 800), 0, 200, 800, 400, {255, 255, 255, 255}},
        {"transparent for jpeg becomes white", 1000, 500, options(SizingMode::pad, 800, 800, false, transparent, false),
         0, 200, 800, 400, {255, 255, 255, 255}},
        {"transparent for png", 1000, 500, options(SizingMode::pad, 800, 800, false, transparent, true), 0, 200, 800,
         400, {0, 0, 0, 0}},
        {"colour", 500, 500, options(SizingMode::pad, 800, 800, false, PaddingColor::rgb(0, 255, 136)), 150, 150, 500,
         500, {0, 255, 136, 255}},
        {"odd margin goes right and bottom", 5, 5, options(SizingMode::pad, 8, 10), 1, 2, 5, 5, {255, 255, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image photo = blank(c.w, c.h);
        auto sized = apply_sizing(photo, c.o);
        ASSERT_TRUE(sized.has_value() && sized->has_value());
        const Image& out = **sized;
        // Each case leaves a margin at least above and below the photo, so these two corners are
        // canvas in all of them.
        EXPECT_EQ(std::memcmp(pixel(out, 0, 0), c.canvas, 4), 0);
        EXPECT_EQ(std::memcmp(pixel(out, out.width() - 1, out.height() - 1), c.canvas, 4), 0);
        // The fill of `blank`, with the full alpha that a photo without an alpha channel gets.
        // Scaling a flat colour leaves it unchanged, so this holds for the shrunken photos too.
        const std::uint8_t inside[4] = {0x40, 0x40, 0x40, 255};
        EXPECT_EQ(std::memcmp(pixel(out, c.x0, c.y0), inside, 4), 0);
        EXPECT_EQ(std::memcmp(pixel(out, c.x0 + c.nw - 1, c.y0 + c.nh - 1), inside, 4), 0);
        // The checks just outside the photo run only where there is a margin: with x0 at 0, x0 - 1
        // would wrap round to a huge unsigned number.
        if (c.x0 > 0) {
            EXPECT_EQ(std::memcmp(pixel(out, c.x0 - 1, c.y0), c.canvas, 4), 0);
        }
        if (c.y0 > 0) {
            EXPECT_EQ(std::memcmp(pixel(out, c.x0, c.y0 - 1), c.canvas, 4), 0);
        }
        // Without a right margin, as at 0 + 800 on a canvas 800 wide, this column would lie past
        // the end of the row.
        if (c.x0 + c.nw < out.width()) {
            EXPECT_EQ(std::memcmp(pixel(out, c.x0 + c.nw, c.y0), c.canvas, 4), 0);
        }
    }
}

TEST(Sizing, SourceOverRule) {
    // Every alpha and colour value once, in a 256 x 256 RGBA photo.
    Image photo(256, 256, 4, SampleType::u8);
    // The column sets the colours and the row sets the alpha. The three colour ramps differ, so
    // swapped channels would show: column 100 holds 100, 155 and 50.
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
            std::uint8_t* p = photo.row<std::uint8_t>(y) + 4 * x;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(255 - x);
            p[2] = static_cast<std::uint8_t>(x / 2);
            p[3] = static_cast<std::uint8_t>(y);
        }
    // Over a transparent canvas the photo's pixels are copied.
    auto onto_clear =
        apply_sizing(photo, options(SizingMode::pad, 300, 256, false, PaddingColor::transparent(), true));
    // A canvas of 300 x 256 leaves the photo at its own size and puts it at x = (300 - 256) / 2 =
    // 22, so the pixels compared are blended but not resampled.
    ASSERT_TRUE(onto_clear.has_value() && onto_clear->has_value());
    // Row 0 is left out because its alpha is 0: such pixels leave the canvas as it was, so their
    // colour bytes need not arrive.
    for (std::uint32_t y = 1; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x) {
            // An assertion rather than an expectation, so that a broken copy stops at the first
            // wrong pixel instead of reporting up to 65280 of them.
            ASSERT_EQ(std::memcmp(pixel(**onto_clear, x + 22, y), pixel(photo, x, y), 4), 0) << x << "," << y;
        }
    // Over white: alpha 255 replaces, alpha 0 leaves white, else blends.
    auto onto_white = apply_sizing(photo, options(SizingMode::pad, 300, 256));
    ASSERT_TRUE(onto_white.has_value() && onto_white->has_value());
    for (std::uint32_t y : {0u, 1u, 128u, 254u, 255u}) {
        for (std::uint32_t x : {0u, 100u, 255u}) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            const std::uint8_t* s = pixel(photo, x, y);
            const std::uint8_t* d = pixel(**onto_white, x + 22, y);
            const double as = s[3] / 255.0;
            for (int c = 0; c < 3; ++c) {
                // Source over for an opaque white canvas: the 1.0 factors are the canvas colour
                // and alpha, and the divisor is the resulting alpha, which is 1.
                const double v = (s[c] / 255.0 * as + 1.0 * (1.0 - as)) / 1.0;
                // The result is cut off, not rounded. For colour 155 at alpha 128 the blend is 155
                // x 128 / 255 + 127 = 204.8, and 204 is expected. The tiny addend keeps a value
                // that should be whole from falling to the number below through floating point
                // error.
                EXPECT_EQ(d[c], static_cast<int>(v * 255.0 + 1e-9));
            }
            EXPECT_EQ(d[3], 255);
        }
    }
}

// Unlike crop and pad, fit must not reduce 16-bit or float samples to 8 bits or add channels to a
// grey photo.
TEST(Sizing, FitKeepsTheColourType) {
    static const struct {
        const char* name;
        int channels;
        SampleType type;
    } cases[] = {{"16-bit rgb", 3, SampleType::u16}, {"float rgba", 4, SampleType::f32}, {"grey", 1, SampleType::u8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image photo = fixtures::gradient(400, 300, c.channels, c.type);
        auto sized = apply_sizing(photo, options(SizingMode::fit, 200, 200));
        ASSERT_TRUE(sized.has_value() && sized->has_value());
        EXPECT_EQ((*sized)->sample_type(), c.type);
        EXPECT_EQ((*sized)->channels(), c.channels);
        EXPECT_EQ((*sized)->width(), 200u);
        EXPECT_EQ((*sized)->height(), 150u);
        // The height of 1000 doesn't limit anything here, so the width alone sets the scale: 100 /
        // 400 makes 300 rows into 75.
        Image fitted = resize_to_fit_box(photo, 100, 1000);
        EXPECT_EQ(fitted.sample_type(), c.type);
        EXPECT_EQ(fitted.width(), 100u);
        EXPECT_EQ(fitted.height(), 75u);
    }
}

TEST(Sizing, ResizeToFitBox) {
    static const struct {
        std::uint32_t w, h, bw, bh, out_w, out_h;
    } cases[] = {
        {4000, 3000, 2000, 2000, 2000, 1500},
        {3000, 2000, 1000, 4294967295u, 1000, 667},
        {20000, 100, 16000, 4294967295u, 16000, 80},
        {1000, 10, 10, 10, 10, 1},
        {640, 480, 640, 480, 640, 480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // One channel is enough to check sizes and keeps the 4000 x 3000 photo cheap to resample.
        Image out = resize_to_fit_box(blank(c.w, c.h, 1), c.bw, c.bh);
        EXPECT_EQ(out.width(), c.out_w);
        EXPECT_EQ(out.height(), c.out_h);
    }
}

// Accepted are three or six hex digits in either case, with at most one # in front, and the words
// white and transparent. With three digits each one is doubled, so 0f8 means 00 ff 88, or 0, 255,
// 136. Blanks around the text are dropped, including the Unicode ones. Everything else here, such
// as five digits or "red", quietly gives white rather than an error.
TEST(Sizing, PaddingColourTable) {
    static const struct {
        const char* text;
        bool given;
        PaddingColor expected;
    } cases[] = {
        {"", false, PaddingColor::white()},
        {"", true, PaddingColor::white()},
        {"   ", true, PaddingColor::white()},
        {" #FFF ", true, PaddingColor::rgb(255, 255, 255)},
        {"#0f8", true, PaddingColor::rgb(0, 255, 136)},
        {"0f8", true, PaddingColor::rgb(0, 255, 136)},
        {"#12345", true, PaddingColor::white()},
        {"#123456", true, PaddingColor::rgb(0x12, 0x34, 0x56)},
        {"AbCdEf", true, PaddingColor::rgb(0xab, 0xcd, 0xef)},
        {"##fff", true, PaddingColor::white()},
        {"#ggg", true, PaddingColor::white()},
        {"Transparent", true, PaddingColor::transparent()},
        {"\u00a0transparent\u2003", true, PaddingColor::transparent()},
        {"WHITE", true, PaddingColor::white()},
        {"red", true, PaddingColor::white()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Tells a missing setting from one that is present: when `given` is false the parser gets
        // no text at all.
        auto text = c.given ? std::optional<std::string_view>(c.text) : std::nullopt;
        EXPECT_EQ(parse_padding_color(text), c.expected);
    }
}

// A recognised mode text wins over `crop_to_fill`: "fit" with the flag set stays fit. With no
// text, or one not recognised such as "Pad", the flag chooses between crop and fit. Both the mode
// and the format must be in lower case, so "PNG" counts as a format that doesn't keep
// transparency.
TEST(Sizing, BuildOptions) {
    static const struct {
        const char* name;
        std::optional<std::string_view> mode;
        bool crop_to_fill;
        std::string_view format;
        SizingMode expected_mode;
        bool keeps_transparency;
    } cases[] = {
        {"fit text", "fit", true, "png", SizingMode::fit, true},
        {"pad text", "pad", false, "webp", SizingMode::pad, true},
        {"crop text", "crop", false, "webp_lossy", SizingMode::crop, true},
        {"no text, crop to fill", std::nullopt, true, "webp_lossless", SizingMode::crop, true},
        {"no text", std::nullopt, false, "jpeg", SizingMode::fit, false},
        {"unknown text falls back", "Pad", true, "jpg", SizingMode::crop, false},
        {"format case matters", "fit", false, "PNG", SizingMode::fit, false},
        {"empty format", "fit", false, "", SizingMode::fit, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Box, enlarging and padding are the same in each case, because they must pass through
        // whatever the mode and format are.
        SizingOptions o = build_sizing_options(c.mode, c.crop_to_fill, 1200, 900, true, "#000", c.format);
        EXPECT_EQ(o.mode, c.expected_mode);
        EXPECT_EQ(o.keeps_transparency, c.keeps_transparency);
        EXPECT_EQ(o.max_width, 1200u);
        EXPECT_EQ(o.max_height, 900u);
        EXPECT_TRUE(o.allow_enlarge);
        EXPECT_EQ(o.padding, PaddingColor::rgb(0, 0, 0));
    }
}

// Only the photo's size, its alpha flag and the settings are looked at, so problems can be listed
// before any pixels are decoded. A zero box or a photo without a size ends the list at once: in
// the zero box case the refused format, the alpha and the minimum go unmentioned.
TEST(Sizing, PreflightIssues) {
    const std::vector<std::string> jpeg_only = {"jpeg"};
    const std::vector<std::string> jpeg_png = {"jpeg", "png"};
    // An empty list means that formats are not restricted, not that all are refused.
    const std::vector<std::string> none;
    const std::string too_small = "This image is too small to create 1000 x 1000 without enlarging it.";
    // The cases point at the vectors above, which are locals of this test, so the table is built
    // on each run and not kept static as in the other tests.
    struct Case {
        const char* name;
        std::uint32_t w, h;
        SizingOptions o;
        std::string format;
        bool alpha;
        const std::vector<std::string>* accepted;
        // A photo that just meets the minimum gets no warning, as the 400 x 400 case at the end
        // shows.
        std::optional<Dimensions> minimum;
        std::vector<PreflightIssue> expected;
    };
    // Accepted formats are compared without regard to case, so "PNG" passes a list holding "png",
    // although `build_sizing_options` treats the two differently. Transparent padding for JPEG
    // warns even when the photo has no alpha, since the canvas alone would lose its transparency.
    const Case cases[] = {
        {"three issues in order",
         400,
         400,
         options(SizingMode::crop, 1000, 1000),
         "jpeg",
         true,
         &jpeg_only,
         Dimensions{800, 800},
         {{IssueSeverity::cannot_process, too_small},
          {IssueSeverity::warning, "This photo has transparent areas that will become solid when saved as JPEG."},
          {IssueSeverity::warning, "This photo is below the recommended minimum of 800 x 800. It will not be enlarged."}}},
        {"refused format",
         2000,
         2000,
         options(SizingMode::fit, 1000, 1000),
         "webp_lossy",
         false,
         &jpeg_png,
         std::nullopt,
         {{IssueSeverity::cannot_process, "This marketplace doesn't accept WEBP_LOSSY files. Choose one of: JPEG, PNG."}}},
        {"accepted regardless of case", 2000, 2000, options(SizingMode::fit, 1000, 1000), "PNG", false, &jpeg_png,
         std::nullopt, {}},
        {"zero box is the only issue",
         0,
         0,
         options(SizingMode::crop, 0, 600),
         "gif",
         true,
         &jpeg_only,
         Dimensions{800, 800},
         {{IssueSeverity::cannot_process, "The size 0 x 600 isn't valid. Use whole numbers of pixels greater than zero."}}},
        {"unreadable size",
         0,
         10,
         options(SizingMode::fit, 100, 100),
         "jpeg",
         true,
         &none,
         std::nullopt,
         {{IssueSeverity::cannot_process, "This photo has no readable size and cannot be processed."}}},
        {"transparent pad for jpeg",
         2000,
         2000,
         options(SizingMode::pad, 1000, 1000, false, PaddingColor::transparent()),
         "jpeg",
         false,
         &none,
         std::nullopt,
         {{IssueSeverity::warning, "JPEG doesn't support transparent backgrounds, so white padding was used instead."}}},
        {"transparent pad for webp", 2000, 2000, options(SizingMode::pad, 1000, 1000, false, PaddingColor::transparent()),
         "webp", true, &none, std::nullopt, {}},
        {"crop with enlarging allowed", 400, 400, options(SizingMode::crop, 1000, 1000, true), "png", false, &none,
         Dimensions{400, 400}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing whole lists fixes the order, severity and exact wording of the issues, and
        // also catches any extra one.
        EXPECT_EQ(check_against_preset(c.w, c.h, c.o, c.format, c.alpha, *c.accepted, c.minimum), c.expected);
    }
}

TEST(Sizing, ResizeWorkingFile) {
    prv::testing::TempDir dir;
    // The pixels are stored 400 x 300, but the picture is upright at 300 x 400. Sizing works on
    // the upright form, so the 200 box gives 150 x 200.
    const auto jpeg = fixtures::encode_jpeg(fixtures::gradient(400, 300, 3, SampleType::u8), 90, 6);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> content;
        SizingOptions o;
        // What a successful call must return: true when the file was replaced, false when it
        // already suited the box.
        bool rewritten;
        std::uint32_t out_w, out_h;
        // Null when the call should succeed. Only the start of the message is compared, because
        // what follows comes from the reading or decoding step.
        const char* error_prefix;
    };
    const Case cases[] = {
        {"fit rewrites as png, upright", jpeg, options(SizingMode::fit, 200, 200), true, 150, 200, nullptr},
        {"16-bit with alpha keeps its samples", fixtures::encode_png(fixtures::gradient(64, 48, 4, SampleType::u16)),
         options(SizingMode::fit, 32, 32), true, 32, 24, nullptr},
        {"unchanged leaves the file", jpeg, options(SizingMode::fit, 1000, 1000), false, 0, 0, nullptr},
        {"crop too small", jpeg, options(SizingMode::crop, 1000, 1000), false, 0, 0,
         "This image is too small to create 1000 x 1000"},
        {"not a photo", {'h', 'e', 'l', 'l', 'o'}, options(SizingMode::fit, 10, 10), false, 0, 0,
         "Could not decode image for resizing: Image dimension read failed: "},
        {"empty file", {}, options(SizingMode::fit, 10, 10), false, 0, 0,
         "Could not read image for resizing: CLOUD_PLACEHOLDER: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The name ends in .jpg for each case, even with PNG content or after the rewrite to PNG,
        // so the format has to be told from the bytes.
        const auto path = dir / "photo.jpg";
        fixtures::write_file(path, c.content);
        auto result = resize_working_file(path, c.o);
        if (c.error_prefix != nullptr) {
            ASSERT_FALSE(result.has_value());
            EXPECT_TRUE(result.error().message.starts_with(c.error_prefix)) << result.error().message;
            // A refused or failed resize must leave the user's working copy byte for byte as it
            // was.
            EXPECT_EQ(fixtures::read_file(path), c.content);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, c.rewritten);
            const auto bytes = fixtures::read_file(path);
            if (!c.rewritten) {
                EXPECT_EQ(bytes, c.content);
            } else {
                EXPECT_EQ(detect_photo_format(bytes), model::SupportedFormat::png);
                auto dims = read_image_dimensions(bytes);
                ASSERT_TRUE(dims.has_value());
                // The extra parentheses keep the preprocessor from taking the comma inside the
                // braces as one between macro arguments.
                EXPECT_EQ(*dims, (Dimensions{c.out_w, c.out_h}));
                // The working copy holds exactly the sized pixels, in their own layout.
                auto source = decode_source(c.content);
                ASSERT_TRUE(source.has_value());
                // Repeats the decoding and sizing in memory, so the file can be compared with a
                // result that never passed through the PNG writer.
                auto sized = apply_sizing(source->image, c.o);
                ASSERT_TRUE(sized.has_value() && sized->has_value());
                auto written = decode_source(bytes);
                ASSERT_TRUE(written.has_value()) << written.error().message;
                // Channels and sample type are asserted first, so that the difference below is
                // taken between images of the same layout.
                ASSERT_EQ(written->image.channels(), (*sized)->channels());
                ASSERT_EQ(written->image.sample_type(), (*sized)->sample_type());
                EXPECT_EQ(max_difference(written->image, **sized), 0.0);
            }
        }
        // Nothing but the working copy is left in the folder.
        std::size_t entries = 0;
        // Each case reuses one file name, so a second entry would be a leftover temporary file;
        // this is counted after failed calls as well.
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
        EXPECT_EQ(entries, 1u);
    }
    // A missing file fails while being read, and the message carries the system's own error text,
    // compared here in full.
    auto missing = resize_working_file(dir / "absent.png", options(SizingMode::fit, 10, 10));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message,
              "Could not read image for resizing: Image read failed: metadata: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace prv::imaging
