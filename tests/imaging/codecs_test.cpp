// Round trips through every format wrapper, in the photo's own colour type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "imaging/orientation.h"
#include "support/temp_dir.h"

#include "image_fixtures.h"
#include "imaging/decode.h"
#include "imaging/lossy_compressor.h"
#include "imaging/reference_decoder.h"

namespace prv::imaging {
namespace {

using namespace fixtures;

// Uses EXPECT, not ASSERT, because the fatal macros need a function that returns void. A failed
// decode is therefore recorded with its message and the caller carries on with a default-made
// photo, so more failures may follow the first one in the log.
DecodedPhoto must_decode(const Bytes& bytes) {
    auto photo = decode_source(bytes);
    EXPECT_TRUE(photo.has_value()) << (photo ? "" : photo.error().message);
    if (!photo) return {};
    return std::move(*photo);
}

// The encoder and decoder are judged as a pair: a picture goes out through one and must come back
// with the same channel count, sample type and sample values.
TEST(Codecs, LosslessRoundTripsKeepTheColourType) {
    struct Case {
        const char* name;
        int channels;
        SampleType type;
        // A plain function pointer is enough because the lambdas capture nothing. They also fix
        // the encoder's options, so calls with different option types fit into one table.
        Bytes (*encode)(const Image&);
    };
    static const Case cases[] = {
        {"png grey 8", 1, SampleType::u8, [](const Image& i) { return encode_png(i); }},
        {"png grey+alpha 8", 2, SampleType::u8, [](const Image& i) { return encode_png(i); }},
        {"png rgb 8", 3, SampleType::u8, [](const Image& i) { return encode_png(i); }},
        {"png rgba 8", 4, SampleType::u8, [](const Image& i) { return encode_png(i); }},
        {"png grey 16", 1, SampleType::u16, [](const Image& i) { return encode_png(i); }},
        {"png rgb 16", 3, SampleType::u16, [](const Image& i) { return encode_png(i); }},
        {"png rgba 16", 4, SampleType::u16, [](const Image& i) { return encode_png(i); }},
        {"png interlaced", 3, SampleType::u8, [](const Image& i) { return encode_png(i, {.interlaced = true}); }},
        // Every row filter on the layouts whose rows are undone a pixel at a
        // time (3 and 4 bytes) and on some that are not.
        {"png rgb 8 sub", 3, SampleType::u8, [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::sub}); }},
        {"png rgb 8 up", 3, SampleType::u8, [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::up}); }},
        {"png rgb 8 average", 3, SampleType::u8,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::average}); }},
        {"png rgb 8 paeth", 3, SampleType::u8,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::paeth}); }},
        {"png rgba 8 sub", 4, SampleType::u8, [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::sub}); }},
        {"png rgba 8 average", 4, SampleType::u8,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::average}); }},
        {"png rgba 8 paeth", 4, SampleType::u8,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::paeth}); }},
        {"png rgba 8 interlaced paeth", 4, SampleType::u8,
         [](const Image& i) { return encode_png(i, {.interlaced = true, .filter = PngRowFilter::paeth}); }},
        {"png grey+alpha 8 paeth", 2, SampleType::u8,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::paeth}); }},
        {"png rgb 16 paeth", 3, SampleType::u16,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::paeth}); }},
        {"png rgba 16 average", 4, SampleType::u16,
         [](const Image& i) { return encode_png(i, {.filter = PngRowFilter::average}); }},
        {"webp rgb", 3, SampleType::u8, [](const Image& i) { return encode_webp(i); }},
        {"webp rgba", 4, SampleType::u8, [](const Image& i) { return encode_webp(i); }},
        {"tiff rgb 8", 3, SampleType::u8, [](const Image& i) { return encode_tiff(i); }},
        {"tiff rgba 8 lzw", 4, SampleType::u8, [](const Image& i) { return encode_tiff(i, 0, 1, true); }},
        {"tiff grey 16", 1, SampleType::u16, [](const Image& i) { return encode_tiff(i); }},
        {"tiff rgb 16", 3, SampleType::u16, [](const Image& i) { return encode_tiff(i); }},
        {"tiff rgb float", 3, SampleType::f32, [](const Image& i) { return encode_tiff(i); }},
        {"tiff rgba float", 4, SampleType::f32, [](const Image& i) { return encode_tiff(i); }},
        {"bmp 24", 3, SampleType::u8, [](const Image& i) { return encode_bmp(i); }},
        {"bmp 24 top-down", 3, SampleType::u8, [](const Image& i) { return encode_bmp(i, {.top_down = true}); }},
        {"bmp 24 core header", 3, SampleType::u8, [](const Image& i) { return encode_bmp(i, {.header = 12}); }},
        {"bmp 32 v5 alpha", 4, SampleType::u8,
         [](const Image& i) { return encode_bmp(i, {.bpp = 32, .header = 124, .alpha = true}); }},
        {"bmp 32 v4 bitfields alpha", 4, SampleType::u8,
         [](const Image& i) { return encode_bmp(i, {.bpp = 32, .header = 108, .bitfields = true, .alpha = true}); }},
    };
    // An ASSERT that fails here leaves the whole test, so the cases after it do not run.
    // SCOPED_TRACE puts the case name into the failure text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The odd sizes bring out padding mistakes: a 24-bit BMP row of 37 pixels takes 111 bytes
        // and is padded to 112, and neither side is a multiple of 8, so interlaced passes come out
        // uneven.
        Image original = gradient(37, 23, c.channels, c.type);
        Bytes bytes = c.encode(original);
        auto dims = read_image_dimensions(bytes);
        // Has to be fatal, since the next line dereferences the result.
        ASSERT_TRUE(dims.has_value()) << dims.error().message;
        EXPECT_EQ(*dims, (Dimensions{37, 23}));
        DecodedPhoto photo = must_decode(bytes);
        EXPECT_EQ(photo.orientation, 1);
        EXPECT_EQ(photo.image.channels(), c.channels);
        EXPECT_EQ(photo.image.sample_type(), c.type);
        // Zero tolerance also covers the float cases: their samples must come back unchanged, not
        // merely close.
        EXPECT_EQ(max_difference(photo.image, original), 0.0);
    }
}

// Files that store an index or a key colour come back with those resolved into full pixels, so the
// expected pictures are built by hand here, not taken from what was encoded.
TEST(Codecs, ExpandedLayouts) {
    // A four-colour picture with one transparent colour.
    Image few(8, 6, 4, SampleType::u8);
    for (std::uint32_t y = 0; y < 6; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint8_t* p = few.row<std::uint8_t>(y) + x * 4;
            // Pairs of pixels share a colour and the pattern moves on by one with each row: row 0
            // has k = 0 0 1 1 2 2 3 3 and row 1 has 1 1 2 2 3 3 0 0.
            const int k = (x / 2 + y) % 4;
            // With k at most 3 the values stay within a byte: k = 3 gives (240, 75, 90) with alpha
            // 0, and k = 0 gives an opaque (0, 255, 0).
            p[0] = static_cast<std::uint8_t>(k * 80);
            p[1] = static_cast<std::uint8_t>(255 - k * 60);
            p[2] = static_cast<std::uint8_t>(k * 30);
            p[3] = k == 3 ? 0 : 255;
        }
    }
    Image few_rgb = convert(few, 3, SampleType::u8);
    // Goes by way of the RGB picture so that the alpha of the k = 3 pixels is lost, as the GIF
    // cases are encoded from RGB too.
    Image few_opaque_rgba = convert(few_rgb, 4, SampleType::u8);
    Image transparent_in_gif = few_opaque_rgba.clone();
    // Here k = 0 is the transparent colour, and its pixels are expected as four zero bytes, colour
    // included. The PNG palette case differs: its expected picture keeps (240, 75, 90) under alpha
    // 0.
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 8; ++x)
            if ((x / 2 + y) % 4 == 0) std::fill_n(transparent_in_gif.row<std::uint8_t>(y) + x * 4, 4, 0);

    Image grey = gradient(9, 5, 1, SampleType::u8);
    // Makes sure that at least one pixel matches the key, whatever values the gradient starts
    // with.
    grey.row<std::uint8_t>(0)[0] = 0;  // the tRNS key colour
    Image grey_keyed = convert(grey, 2, SampleType::u8);
    // The key works by value, not by position, so any other pixel that happens to be 0 turns
    // transparent as well. In grey+alpha the alpha of pixel x is byte 2x + 1.
    for (std::uint32_t y = 0; y < 5; ++y)
        for (std::uint32_t x = 0; x < 9; ++x)
            if (grey.row<std::uint8_t>(y)[x] == 0) grey_keyed.row<std::uint8_t>(y)[x * 2 + 1] = 0;

    struct Case {
        const char* name;
        Bytes bytes;
        // Points at the pictures above, which must outlive the table.
        const Image* expected;
    };
    const Case cases[] = {
        {"png palette with tRNS becomes RGBA", encode_png(few, {.palette = true, .trns = true}), &few},
        {"png palette without tRNS becomes RGB", encode_png(few_rgb, {.palette = true}), &few_rgb},
        {"png grey with tRNS key becomes grey+alpha", encode_png(grey, {.trns = true}), &grey_keyed},
        {"gif becomes RGBA", encode_gif(few_rgb), &few_opaque_rgba},
        {"gif interlaced", encode_gif(few_rgb, -1, true), &few_opaque_rgba},
        {"gif transparent index", encode_gif(few_rgb, 0), &transparent_in_gif},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPhoto photo = must_decode(c.bytes);
        EXPECT_EQ(max_difference(photo.image, *c.expected), 0.0);
    }
}

// One RGB picture is written at many depths. Shallow depths lose detail, so the expected pictures
// repeat that loss in the same integer arithmetic and can then be compared exactly.
TEST(Codecs, BmpDepths) {
    // A width of 13 leaves the rows uneven at low depths: 1-bit rows end inside their second byte,
    // 4-bit rows use half of their seventh, and 8-bit rows need 3 bytes of padding to reach 16.
    Image img = gradient(13, 7, 3, SampleType::u8);
    // Expected result for a grey palette with 2^bpp evenly spaced levels, chosen by the red
    // channel alone.
    auto paletted = [&](int bpp) {
        const int levels = 1 << bpp;
        Image e(13, 7, 3, SampleType::u8);
        for (std::uint32_t y = 0; y < 7; ++y)
            for (std::uint32_t x = 0; x < 13; ++x) {
                // Adding 127 rounds to the nearest level. At 4 bits a red of 100 gives (1500 +
                // 127) / 255 = 6, which shows as 6 * 255 / 15 = 102. At 1 bit the switch from
                // black to white comes at 128, and at 8 bits the index equals the red value.
                const int index = (img.row<std::uint8_t>(y)[x * 3] * (levels - 1) + 127) / 255;
                std::fill_n(e.row<std::uint8_t>(y) + x * 3, 3, static_cast<std::uint8_t>(index * 255 / (levels - 1)));
            }
        return e;
    };
    // Expected result for 16-bit pixels; g6 gives green a sixth bit, as in 5-6-5.
    auto sixteen = [&](bool g6) {
        Image e(13, 7, 3, SampleType::u8);
        for (std::uint32_t y = 0; y < 7; ++y)
            for (std::uint32_t x = 0; x < 13; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int bits = (g6 && c == 1) ? 6 : 5;
                    const int max = (1 << bits) - 1;
                    // Low bits are cut off here, not rounded, while the way back up to 8 bits does
                    // round. A value of 200 in 5 bits becomes 25 and then (6375 + 15) / 31 = 206;
                    // in 6 bits it becomes 50 and then 202. The largest code still maps to 255.
                    const int v = img.row<std::uint8_t>(y)[x * 3 + c] >> (8 - bits);
                    e.row<std::uint8_t>(y)[x * 3 + c] = static_cast<std::uint8_t>((v * 255 + max / 2) / max);
                }
        return e;
    };
    // Kept in named variables because the table below holds pointers to them.
    const Image p1 = paletted(1), p4 = paletted(4), p8 = paletted(8), s555 = sixteen(false), s565 = sixteen(true);
    struct Case {
        const char* name;
        BmpOptions options;
        const Image* expected;
    };
    // The run-length and top-down cases share their expected picture with the plain file of the
    // same depth, since they change how rows are stored and not what they show. The 32-bit cases
    // expect the source itself, as 8 bits per colour lose nothing.
    const Case cases[] = {
        {"1-bit", {.bpp = 1}, &p1},
        {"4-bit", {.bpp = 4}, &p4},
        {"8-bit", {.bpp = 8}, &p8},
        {"8-bit core header", {.bpp = 8, .header = 12}, &p8},
        {"8-bit top-down", {.bpp = 8, .top_down = true}, &p8},
        {"rle8", {.bpp = 8, .rle = 8}, &p8},
        {"rle4", {.bpp = 4, .rle = 4}, &p4},
        {"16-bit 5-5-5", {.bpp = 16}, &s555},
        {"16-bit bit fields 5-6-5", {.bpp = 16, .bitfields = true}, &s565},
        {"32-bit without alpha", {.bpp = 32}, &img},
        {"32-bit v5 with zero alpha is opaque", {.bpp = 32, .header = 124}, &img},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPhoto photo = must_decode(encode_bmp(img, c.options));
        EXPECT_EQ(max_difference(photo.image, *c.expected), 0.0);
    }
}

// JPEG is lossy, so this checks closeness, and that a grey file stays at one channel instead of
// being widened to RGB.
TEST(Codecs, JpegDecodesCloseToTheOriginal) {
    static const struct {
        const char* name;
        int channels;
    } cases[] = {{"rgb", 3}, {"grey", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image original = gradient(64, 40, c.channels, SampleType::u8);
        DecodedPhoto photo = must_decode(encode_jpeg(original, 98));
        EXPECT_EQ(photo.image.channels(), c.channels);
        // The limit is on the worst single sample, in steps of 255, so one badly wrong pixel is
        // enough to fail.
        EXPECT_LE(max_difference(photo.image, original), 24.0);
    }
}

// A JPEG that lacks only its end marker still holds every row: it decodes
// exactly like the whole file, and like an independent decoder shows it.
TEST(Codecs, JpegWithoutItsEndMarkerDecodesWhole) {
    const Image original = gradient(320, 200, 3, SampleType::u8);
    auto progressive = imaging::encode_jpeg(original, {.quality = 90});
    // The qualified encoder above returns a result that may hold an error, unlike the plain
    // encode_jpeg call below; it must be checked before it is dereferenced.
    ASSERT_TRUE(progressive.has_value());
    static const char* const names[] = {"baseline", "progressive"};
    // Same order as names, which is indexed alongside it.
    const Bytes files[] = {encode_jpeg(original), *progressive};
    for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(names[i]);
        const Bytes& whole = files[i];
        // Proves that the last two bytes are the end marker, FF D9, so that cutting them off
        // removes no image data.
        ASSERT_EQ(whole[whole.size() - 2], 0xff);
        ASSERT_EQ(whole[whole.size() - 1], 0xd9);
        const Bytes cut(whole.begin(), whole.end() - 2);
        // The whole file's own decode is the yardstick. Against the original picture the loss from
        // JPEG would force a tolerance and could hide a damaged last row.
        DecodedPhoto expected = must_decode(whole);
        DecodedPhoto photo = must_decode(cut);
        EXPECT_EQ(max_difference(photo.image, expected.image), 0.0);
        const auto reference = testing::decode_with_imagemagick(whole);
        ASSERT_EQ(reference.error, "");
        // libjpeg's default upsampling and IDCT on both sides; one step of
        // 8-bit rounding apart at most.
        EXPECT_LE(testing::difference_from_reference(photo.image, reference), 257.0);
    }
}

// The bytes with the stored CRC of their first `type` chunk flipped.
Bytes with_damaged_png_crc(Bytes bytes, std::string_view type) {
    // The chunk type must occur in the file, because the length is read from the four bytes in
    // front of it. The first match of the four letters is taken.
    const auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
    const std::size_t pos = static_cast<std::size_t>(at - bytes.begin());
    // A PNG chunk is a big-endian length, the type, the data and then the checksum. Bytes 0, 0, 0,
    // 26 give a length of 26.
    const std::size_t length = (std::size_t{bytes[pos - 4]} << 24) | (std::size_t{bytes[pos - 3]} << 16) |
                               (std::size_t{bytes[pos - 2]} << 8) | bytes[pos - 1];
    // The length counts the data alone, so 4 more skips the type: with the type at 37 and a length
    // of 26, the checksum starts at 67. Flipping all bits of that byte changes it whatever it
    // held.
    bytes[pos + 4 + length] ^= 0xFF;
    return bytes;
}

TEST(Codecs, OrientationFromEachContainerIsApplied) {
    // The sides differ so that a quarter turn shows up in the size.
    Image original = gradient(6, 4, 3, SampleType::u8);
    struct Case {
        const char* name;
        Bytes bytes;
        std::uint8_t orientation;
    };
    const Case cases[] = {
        {"jpeg app1", encode_jpeg(original, 100, 6), 6},
        {"png exif before image data", encode_png(original, {.orientation = 8}), 8},
        {"png exif after image data", encode_png(original, {.orientation = 3, .exif_after_idat = true}), 3},
        {"webp exif chunk", encode_webp(original, 5), 5},
        {"tiff tag", encode_tiff(original, 7), 7},
        {"tiff tag mirror", encode_tiff(original, 2), 2},
        {"png without exif", encode_png(original), 1},
        // libpng drops an ancillary chunk whose checksum is wrong and keeps
        // the photo.
        {"png exif with a damaged checksum", with_damaged_png_crc(encode_png(original, {.orientation = 8}), "eXIf"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dims = read_image_dimensions(c.bytes);
        ASSERT_TRUE(dims.has_value());
        // The size read from the header is the stored one, before orientation, so it stays 6 x 4
        // even for files whose decoded photo is 4 x 6.
        EXPECT_EQ(*dims, (Dimensions{6, 4}));
        DecodedPhoto photo = must_decode(c.bytes);
        // The decoder still reports the orientation it found although the pixels have already been
        // turned; a caller that applied it again would turn the photo twice.
        EXPECT_EQ(photo.orientation, c.orientation);
        // Orientations 5 to 8 swap the axes. For 2 and 3 the size stays the same, so in those
        // cases the reported value is what this test checks.
        const bool swapped = c.orientation >= 5;
        EXPECT_EQ(photo.image.width(), swapped ? 4u : 6u);
        EXPECT_EQ(photo.image.height(), swapped ? 6u : 4u);
    }
}

enum class TiffLayout { palette, min_is_white };

// TIFF layouts that go through libtiff's RGBA reader; `original` is 8-bit RGB.
Bytes tiff_with_layout(const Image& original, TiffLayout layout, std::uint16_t orientation) {
    // libtiff writes to a path here, and the file is read back below, so the directory has to last
    // until the bytes are in memory.
    prv::testing::TempDir dir;
    const std::string path = (dir / "t.tif").string();
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    const std::uint32_t w = original.width(), h = original.height();
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Zero means that the tag is left out; the test below expects such a file to be read as
    // orientation 1.
    if (orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation);
    std::vector<std::uint8_t> buf;
    switch (layout) {
        case TiffLayout::palette: {
            // Index = red value / 16; the colour map holds those reds.
            std::vector<std::uint16_t> red(256), green(256), blue(256);
            // Colour map entries are 16-bit, and a factor of 257 widens 8 bits exactly: 255 * 257
            // = 65535. Green carries the index itself, so a wrong lookup shows even where two reds
            // agree, as they do for entries 0 and 16.
            for (int i = 0; i < 256; ++i) {
                red[i] = static_cast<std::uint16_t>((i * 16 % 256) * 257);
                green[i] = static_cast<std::uint16_t>(i * 257);
                blue[i] = 0;
            }
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
            for (std::uint32_t y = 0; y < h; ++y) {
                buf.assign(w, 0);
                // Indexes run from 0 to 15. A red of 200 is stored as 12, which the map shows as
                // (192, 12, 0).
                for (std::uint32_t x = 0; x < w; ++x) buf[x] = original.row<std::uint8_t>(y)[3 * x] / 16;
                TIFFWriteScanline(tif, buf.data(), y, 0);
            }
            break;
        }
        case TiffLayout::min_is_white: {
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
            for (std::uint32_t y = 0; y < h; ++y) {
                buf.assign(w, 0);
                // Zero means white in this layout, so the value is inverted: a red of 200 is
                // stored as 55 and shows as grey 200 again.
                for (std::uint32_t x = 0; x < w; ++x) buf[x] = static_cast<std::uint8_t>(255 - original.row<std::uint8_t>(y)[3 * x]);
                TIFFWriteScanline(tif, buf.data(), y, 0);
            }
            break;
        }
    }
    // Closing writes out the TIFF directory, so the file must not be read before this.
    TIFFClose(tif);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    Bytes bytes;
    // ch is an int so that a 0xFF byte is not mistaken for EOF.
    for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<std::uint8_t>(ch));
    std::fclose(f);
    return bytes;
}

TEST(Codecs, TiffLayoutsThroughTheRgbaReader) {
    const Image original = gradient(37, 21, 3, SampleType::u8);
    Image palette_expected = original.clone();
    Image grey_expected = original.clone();
    for (std::uint32_t y = 0; y < 21; ++y)
        for (std::uint32_t x = 0; x < 37; ++x) {
            // Repeats the colour map's sums at 8 bits, as the map's factor of 257 drops out when
            // the samples are narrowed.
            std::uint8_t* p = palette_expected.row<std::uint8_t>(y) + 3 * x;
            const int index = p[0] / 16;
            p[0] = static_cast<std::uint8_t>(index * 16 % 256);
            p[1] = static_cast<std::uint8_t>(index);
            p[2] = 0;
            std::uint8_t* g = grey_expected.row<std::uint8_t>(y) + 3 * x;
            // The file held red alone, so it comes back in all three channels.
            g[1] = g[2] = g[0];
        }
    static const struct {
        const char* name;
        TiffLayout layout;
        std::uint16_t orientation;
    } cases[] = {
        {"palette", TiffLayout::palette, 0},
        {"palette, orientation 6", TiffLayout::palette, 6},
        {"min-is-white", TiffLayout::min_is_white, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPhoto photo = must_decode(tiff_with_layout(original, c.layout, c.orientation));
        const Image& base = c.layout == TiffLayout::palette ? palette_expected : grey_expected;
        const std::uint8_t orientation = c.orientation == 0 ? 1 : static_cast<std::uint8_t>(c.orientation);
        EXPECT_EQ(photo.orientation, orientation);
        // An exact match with a single turn fails both when the orientation is ignored and when it
        // is applied twice, once by the reader and once by the decoder. The clone leaves base
        // intact for the second palette case.
        EXPECT_EQ(max_difference(photo.image, apply_orientation(base.clone(), orientation)), 0.0);
    }
}

// A cut-out: the gradient with an alpha that falls from opaque to fully
// transparent across a soft edge, so that many pixels are barely visible.
Image cut_out(int channels, SampleType type) {
    Image image = gradient(64, 48, channels, type);
    // Full opacity in the units of the sample type; float samples run from 0 to 1.
    const double max = type == SampleType::u8 ? 255.0 : type == SampleType::u16 ? 65535.0 : 1.0;
    for (std::uint32_t y = 0; y < 48; ++y)
        for (std::uint32_t x = 0; x < 64; ++x) {
            const double r = std::hypot(x - 32.0, y - 24.0);
            // Opaque up to 18 pixels from the centre, clear from 30 on, and linear in between.
            // Pixel (4, 24) lies 28 away, so its 8-bit alpha is 2 / 12 of 255 = 42.5, stored as
            // 43.
            const double a = std::clamp((30.0 - r) / 12.0, 0.0, 1.0) * max;
            // Addresses the last channel in bytes: for 16-bit RGBA that is 8x + 6. The channel
            // count must therefore be one with alpha, or a colour would be overwritten. Colours
            // are left alone, even under zero alpha.
            std::uint8_t* p = image.row<std::uint8_t>(y) + std::size_t{x} * image.pixel_bytes() +
                              (channels - 1) * sample_size(type);
            if (type == SampleType::u8) *p = static_cast<std::uint8_t>(std::lround(a));
            if (type == SampleType::u16) *reinterpret_cast<std::uint16_t*>(p) = static_cast<std::uint16_t>(std::lround(a));
            if (type == SampleType::f32) *reinterpret_cast<float*>(p) = static_cast<float>(a);
        }
    return image;
}

// Colour multiplied by alpha, as a file with associated alpha stores it.
Image premultiplied(const Image& straight) {
    Image out = straight.clone();
    // Samples are read as single bytes, so the picture must be 8-bit with its alpha last.
    const int c = out.channels();
    for (std::uint32_t y = 0; y < out.height(); ++y) {
        std::uint8_t* p = out.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < out.width(); ++x, p += c) {
            // Rounds to the nearest step: a colour of 200 under alpha 43 gives (8600 + 127) / 255
            // = 34. The loop stops short of the alpha, which stays as it was.
            for (int k = 0; k < c - 1; ++k) p[k] = static_cast<std::uint8_t>((p[k] * p[c - 1] + 127) / 255);
        }
    }
    return out;
}

// Tiled and planar TIFFs are read at their own layout, depth and colour
// type like strips, and a soft edge keeps its colour.
TEST(Codecs, TiffLayoutsKeepTheirColourTypeAndAlpha) {
    struct Case {
        const char* name;
        int channels;
        SampleType type;
        TiffOptions options;
        // ImageMagick 6 misreads planar grey with alpha (it drops the alpha
        // plane), so those files are judged by their own pixels alone.
        bool reference = true;
    };
    static const Case cases[] = {
        {"rgba 8 tiled", 4, SampleType::u8, {.tile = 16}},
        {"rgba 8 planar", 4, SampleType::u8, {.planar = true}},
        {"rgba 8 tiled planar lzw", 4, SampleType::u8, {.lzw = true, .tile = 32, .planar = true}},
        {"rgba 16 tiled", 4, SampleType::u16, {.tile = 16}},
        {"rgba 16 planar", 4, SampleType::u16, {.planar = true}},
        {"grey+alpha 8 tiled", 2, SampleType::u8, {.tile = 16}},
        {"grey+alpha 16 planar", 2, SampleType::u16, {.planar = true}, false},
        {"grey 16 tiled", 1, SampleType::u16, {.tile = 16}},
        {"rgb 8 tiled, rotated 180", 3, SampleType::u8, {.orientation = 3, .tile = 16}},
        {"rgb 16 planar, orientation 6", 3, SampleType::u16, {.orientation = 6, .planar = true}},
        {"rgba float tiled", 4, SampleType::f32, {.tile = 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Layouts with alpha get the soft edge, so a decoder that multiplied colour by alpha on
        // the way would fail the exact comparison below.
        const Image original = channels_have_alpha(c.channels) ? cut_out(c.channels, c.type) : gradient(64, 48, c.channels, c.type);
        const Bytes file = encode_tiff(original, c.options);
        DecodedPhoto photo = must_decode(file);
        EXPECT_EQ(photo.image.channels(), c.channels);
        EXPECT_EQ(photo.image.sample_type(), c.type);
        const std::uint8_t orientation = c.options.orientation == 0 ? 1 : static_cast<std::uint8_t>(c.options.orientation);
        // Clear pixels count too: the colour under zero alpha has to survive.
        EXPECT_EQ(max_difference(photo.image, apply_orientation(original.clone(), orientation)), 0.0);
        // Turned files are judged by the exact comparison above alone.
        if (orientation == 1 && c.reference) {
            // A mistake shared by the test's writer and the decoder would cancel out in a round
            // trip; an independent reader would show it.
            const auto reference = testing::decode_with_imagemagick(file);
            ASSERT_EQ(reference.error, "");
            // Float samples are rounded to 16 bits on the way.
            EXPECT_LE(testing::difference_from_reference(photo.image, reference), 1.0);
        }
    }
}

// Files as ImageMagick writes them from a PNG, colour stored premultiplied
// (associated alpha) in every layout, and a layout that only libtiff's RGBA
// reader takes (which premultiplies): the straight colour comes back, as
// another decoder shows it. Colour divided back out of a premultiplied
// sample is only as precise as alpha allows, so those are compared as they
// show, premultiplied, where one 8-bit step of rounding is allowed.
TEST(Codecs, TiffCutOutsFromOtherWriters) {
    const Image original = cut_out(4, SampleType::u8);
    const Bytes png = encode_png(original);
    // The common yardstick for the cases, whether the file holds straight or premultiplied colour.
    const Image stored = premultiplied(original);
    struct Case {
        const char* name;
        Bytes file;
        bool exact;  // every sample as in the original
    };
    const Case cases[] = {
        {"ImageMagick, tiled 16 x 16", testing::convert_with_imagemagick(png, "-define tiff:tile-geometry=16x16", "tiff"), true},
        {"ImageMagick, planar", testing::convert_with_imagemagick(png, "-interlace plane", "tiff"), true},
        {"associated alpha, strips", encode_tiff(stored, {.associated_alpha = true}), false},
        {"associated alpha, tiled", encode_tiff(stored, {.tile = 16, .associated_alpha = true}), false},
        {"associated alpha, planar", encode_tiff(stored, {.planar = true, .associated_alpha = true}), false},
        {"straight alpha and a spot channel", encode_tiff(original, {.spot_channel = true}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.file.empty());
        DecodedPhoto photo = must_decode(c.file);
        ASSERT_EQ(photo.image.channels(), 4);
        ASSERT_EQ(photo.image.sample_type(), SampleType::u8);
        // Multiplying both sides by alpha hides the error of dividing. A stored 34 under alpha 43
        // divides back to about 202 instead of 200, yet 202 multiplies to 34 again.
        EXPECT_LE(max_difference(premultiplied(photo.image), stored), 1.0);
        // A faint edge pixel (alpha 43) keeps its own colour, within what
        // its alpha can say.
        const std::uint8_t* p = photo.image.row<std::uint8_t>(24) + 4 * 4;
        const std::uint8_t* o = original.row<std::uint8_t>(24) + 4 * 4;
        // Guards the fixture: if cut_out changed, the tolerance below would no longer fit this
        // pixel.
        ASSERT_EQ(o[3], 43);
        // Half a step of rounding in the stored colour grows by 255 / 43 when divided out, to just
        // under 3.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(p[k], o[k], c.exact ? 0 : 3);
        if (c.exact) {
            EXPECT_EQ(max_difference(photo.image, original), 0.0);
        }
        const auto reference = testing::decode_with_imagemagick(c.file);
        ASSERT_EQ(reference.error, "");
        // Brought to 8-bit RGBA first, because premultiplied works on bytes.
        const Image shown = convert(testing::reference_image(reference), 4, SampleType::u8);
        EXPECT_LE(max_difference(premultiplied(photo.image), premultiplied(shown)), 1.0);
    }
}

TEST(Codecs, AnimatedWebpDecodesItsFirstFrame) {
    // The last argument differs between the two frames so that their pictures do too, and
    // returning the second one would fail.
    const Image first = gradient(20, 10, 4, SampleType::u8, 1);
    const Image second = gradient(20, 10, 4, SampleType::u8, 2);
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(20, 10, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // Without this the encoder may change the colour of fully transparent pixels even in lossless
    // mode, and the exact comparison could fail.
    config.exact = 1;
    int timestamp = 0;
    for (const Image* frame : {&first, &second}) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Must be set before the import; otherwise the pixels are converted to YUV, which loses
        // precision.
        picture.use_argb = 1;
        picture.width = 20;
        picture.height = 10;
        // The stride is 20 pixels of 4 bytes.
        WebPPictureImportRGBA(&picture, frame->data(), 80);
        ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    // A null frame ends the animation. Its timestamp of 200 gives the second frame, which began at
    // 100, its duration.
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    // Copies the file out before WebPDataClear releases the buffer.
    Bytes bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    WebPAnimEncoderDelete(encoder);

    DecodedPhoto photo = must_decode(bytes);
    EXPECT_EQ(photo.image.channels(), 4);
    EXPECT_EQ(max_difference(photo.image, first), 0.0);
}

// Adobe-style CMYK (stored inverted, as Photoshop writes it): a stored
// (c, m, y, k) gives red c·k/255, green m·k/255, blue y·k/255.
TEST(Codecs, CmykJpegBecomesRgb) {
    static const struct {
        const char* name;
        std::uint8_t cmyk[4];
        std::uint8_t rgb[3];
    } cases[] = {
        {"red", {255, 0, 0, 255}, {255, 0, 0}},
        {"white", {255, 255, 255, 255}, {255, 255, 255}},
        {"black by key", {255, 255, 255, 0}, {0, 0, 0}},
        {"half grey", {255, 255, 255, 128}, {128, 128, 128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One flat colour, so there are no edges for the compression to blur and the tolerance can
        // be far tighter than for the gradient.
        const Bytes bytes = encode_cmyk_jpeg(16, 8, c.cmyk);

        DecodedPhoto photo = must_decode(bytes);
        // Fatal because the pixel address below assumes three bytes per pixel.
        ASSERT_EQ(photo.image.channels(), 3);
        // Column 8 of row 4, away from the borders of the picture.
        const std::uint8_t* p = photo.image.row<std::uint8_t>(4) + 3 * 8;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], c.rgb[k], 2);
    }
}

}  // namespace
}  // namespace prv::imaging
