/*
 * Runs decode_source and read_image_dimensions on files built in memory and checks the decoded
 * picture or the error text. The fixture encoders make sound files, which the tests then cut,
 * patch or give extra chunks. Size limits are tried both on bare headers and on real pictures of
 * the largest allowed size. An AllocationProbe around a decode shows that a small file claiming a
 * huge size is refused before memory for its pixels is requested.
 */
#include "imaging/decode.h"

#include <gtest/gtest.h>

#include <string>

#include "allocation_probe.h"
#include "image_fixtures.h"
#include "imaging/png/png_writer.h"
#include "imaging/lossy_compressor.h"
#include "imaging/png_test_support.h"

namespace prv::imaging {
namespace {

using namespace fixtures;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A progressive JPEG made by our own encoder.
Bytes encode_jpeg_file(const Image& image) {
    auto jpeg = imaging::encode_jpeg(image, {.quality = 90});
    EXPECT_TRUE(jpeg.has_value());
    return jpeg.value_or(Bytes{});
}

// Both limits are inclusive: a side of 32768 and a product of exactly 100,000,000 pass. 10001 x
// 10000 is 100,010,000 pixels, over the limit although the text, in whole millions, still reads
// 100. 40000 x 1 has few pixels and is refused for its side alone.
TEST(Decode, SideAndPixelLimitsFromTheHeader) {
    static const struct {
        const char* name;
        std::uint32_t width, height;
        const char* error;  // nullptr: passes the limits
    } cases[] = {
        {"32769 wide", 32769, 10, "Image dimensions too large: 32769\u00d710 exceeds the 32768 pixel limit."},
        {"40000 x 1 refused for its side", 40000, 1,
         "Image dimensions too large: 40000\u00d71 exceeds the 32768 pixel limit."},
        {"32769 tall", 10, 32769, "Image dimensions too large: 10\u00d732769 exceeds the 32768 pixel limit."},
        {"10001 x 10000", 10001, 10000, "Image too large: 100 million pixels exceeds the 100 million pixel limit."},
        {"20000 x 20000", 20000, 20000, "Image too large: 400 million pixels exceeds the 100 million pixel limit."},
        {"exactly 100 million", 10000, 10000, nullptr},
        {"32768 x 3000", 32768, 3000, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_decode_limits({c.width, c.height});
        if (c.error == nullptr) {
            EXPECT_TRUE(checked.has_value());
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().message, c.error);
        // decode_source refuses the same header before touching pixel data
        // (there is none in these files).
        Bytes header = png_header_only(c.width, c.height, 8, 0);
        // Reading the size does not apply the limits: it answers 40000 x 1 as it stands, and the
        // refusal comes from decode_source below.
        auto dims = read_image_dimensions(header);
        ASSERT_TRUE(dims.has_value());
        EXPECT_EQ(*dims, (Dimensions{c.width, c.height}));
        auto photo = decode_source(header);
        ASSERT_FALSE(photo.has_value());
        EXPECT_EQ(photo.error().message, c.error);
    }
}

// The sizes that pass the limits test are decoded for real here, since a header check would not
// show that the decoder's memory limit leaves room for about 100 MB of pixels.
TEST(Decode, LargestAllowedPhotosDecode) {
    static const struct {
        const char* name;
        std::uint32_t width, height;
    } cases[] = {{"32768 x 3000", 32768, 3000}, {"10000 x 10000", 10000, 10000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes;
        {
            Image blank(c.width, c.height, 1, SampleType::u8);
            std::fill_n(blank.data(), blank.size_bytes(), std::uint8_t{7});
            auto encoded = png::write_png(blank);
            ASSERT_TRUE(encoded.has_value());
            bytes = std::move(*encoded);
        }
        auto photo = decode_source(bytes);
        ASSERT_TRUE(photo.has_value()) << photo.error().message;
        EXPECT_EQ(photo->image.width(), c.width);
        EXPECT_EQ(photo->image.height(), c.height);
        EXPECT_EQ(photo->image.row<std::uint8_t>(c.height - 1)[c.width - 1], 7);
    }
}

TEST(Decode, OrientationSixTurnsFourByThree) {
    // The header reader reports the stored 4000 x 3000, while decode_source turns the pixels to
    // 3000 x 4000 and still reports the 6 it found. A caller that turned the picture by that
    // number again would turn it twice.
    Bytes jpeg = encode_jpeg(gradient(4000, 3000, 3, SampleType::u8), 80, 6);
    auto dims = read_image_dimensions(jpeg);
    ASSERT_TRUE(dims.has_value());
    EXPECT_EQ(*dims, (Dimensions{4000, 3000}));
    auto photo = decode_source(jpeg);
    ASSERT_TRUE(photo.has_value()) << photo.error().message;
    EXPECT_EQ(photo->orientation, 6);
    EXPECT_EQ(photo->image.width(), 3000u);
    EXPECT_EQ(photo->image.height(), 4000u);
}

TEST(Decode, UnknownAndUnsupportedBytes) {
    static const struct {
        const char* name;
        std::string data;
        const char* error;
    } cases[] = {
        {"text", "just some text", "Image dimension read failed: The image format could not be determined"},
        {"empty", "", "Image dimension read failed: The image format could not be determined"},
        {"qoi", "qoif\0\0\0\x10", "Image dimension read failed: The image format Qoi is not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes(c.data.begin(), c.data.end());
        auto dims = read_image_dimensions(bytes);
        ASSERT_FALSE(dims.has_value());
        EXPECT_EQ(dims.error().message, c.error);
        auto photo = decode_source(bytes);
        ASSERT_FALSE(photo.has_value());
        EXPECT_EQ(photo.error().message, c.error);
    }
}

// Damaged and lying files of every format fail with a text, never a crash,
// and never allocate past the limits (the sanitizer build runs this table).
TEST(Decode, HostileInputsFailCleanly) {
    const Image rgb = gradient(48, 32, 3, SampleType::u8);
    const Image rgba = gradient(48, 32, 4, SampleType::u8);
    const Bytes jpeg = encode_jpeg(rgb);
    const Bytes png = encode_png(rgba);
    const Bytes webp = encode_webp(rgba);
    const Bytes tiff = encode_tiff(rgb);
    const Bytes gif = encode_gif(convert(constant(48, 32, 3, SampleType::u8, 0.5f), 3, SampleType::u8));
    const Bytes bmp = encode_bmp(rgb);
    const Bytes rle = encode_bmp(rgb, {.bpp = 8, .rle = 8});

    // Changes its own copy from `at` on; positions past the end are dropped, so the length stays
    // the same. Values must be in the format's byte order: 10000 is 0x10, 0x27 in a little-endian
    // BMP but 0x27, 0x10 in a JPEG.
    auto patched = [](Bytes b, std::size_t at, std::initializer_list<std::uint8_t> values) {
        std::size_t i = at;
        for (std::uint8_t v : values) {
            if (i < b.size()) b[i] = v;
            ++i;
        }
        return b;
    };
    auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + std::min(n, b.size())); };

    // JPEG: the SOF0 marker's height/width fields.
    std::size_t sof = 0;
    // A frame header starts with 0xff 0xc0 in baseline files and 0xff 0xc2 in progressive ones. A
    // two-byte length and one byte of precision follow, which puts the height at sof + 5 and the
    // width at sof + 7.
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xff && (jpeg[i + 1] == 0xc0 || jpeg[i + 1] == 0xc2)) {
            sof = i;
            break;
        }
    }
    // Zero can stand for "not found", as a JPEG begins with its start marker 0xff 0xd8 and no
    // frame header can sit at offset 0.
    ASSERT_NE(sof, 0u);
    // Photos whose entropy-coded data outweighs their headers, baseline
    // (libjpeg's defaults) and progressive (our encoder), and where their
    // scans start.
    const Image photo = gradient(400, 300, 3, SampleType::u8);
    const Bytes baseline = encode_jpeg(photo);
    const Bytes progressive = encode_jpeg_file(photo);
    // Lists the offsets of the start-of-scan markers. Compressed data gives no false match,
    // because in JPEG a 0xff byte there is followed by 0x00 or a restart marker.
    auto scans_of = [](const Bytes& b) {
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i + 1 < b.size(); ++i) {
            if (b[i] == 0xff && b[i + 1] == 0xda) at.push_back(i);
        }
        return at;
    };
    const std::size_t baseline_scan = scans_of(baseline).at(0);
    const std::vector<std::size_t> scans = scans_of(progressive);
    // The cases below index scans[1] and scans[2]. Cutting at scans[2] leaves two whole scans with
    // nothing broken inside them, and the file must still be refused as incomplete.
    ASSERT_GE(scans.size(), 4u);
    // Looks for 0xc0 alone, since this file is baseline. The patch at baseline_sof + 5 turns 300
    // rows into 0x0258 = 600.
    std::size_t baseline_sof = 0;
    while (!(baseline[baseline_sof] == 0xff && baseline[baseline_sof + 1] == 0xc0)) ++baseline_sof;
    // Appended to a cut file, it supplies a regular end, so the decoder has to notice the missing
    // data itself and not merely run out of bytes.
    const Bytes end_marker = {0xff, 0xd9};
    // A restart marker halfway through the data of a file that has none:
    // the data breaks there.
    Bytes baseline_broken = baseline;
    const std::size_t middle = baseline_scan + (baseline.size() - baseline_scan) / 2;
    baseline_broken.insert(baseline_broken.begin() + static_cast<std::ptrdiff_t>(middle), {0xff, 0xd3});
    // Tiled and planar TIFFs, and one whose tiles claim to be 65536 pixels
    // wide (its first directory's TileWidth entry rewritten).
    const Bytes tiled = encode_tiff(rgba, {.tile = 16});
    const Bytes planar = encode_tiff(rgba, {.planar = true});
    Bytes tiled_huge = tiled;
    {
        // Bytes 4 to 7 of a little-endian TIFF give the offset of its first directory: a two-byte
        // count, then 12-byte entries. An entry has its tag first and its value at + 8, where {0,
        // 0, 1, 0} reads as 0x00010000 = 65536.
        const std::uint32_t ifd = tiled[4] | (tiled[5] << 8) | (tiled[6] << 16) | (tiled[7] << 24);
        const std::uint32_t entries = tiled[ifd] | (tiled[ifd + 1] << 8);
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t at = ifd + 2 + 12 * i;
            if ((tiled[at] | (tiled[at + 1] << 8)) == 322) tiled_huge = patched(tiled, at + 8, {0, 0, 1, 0});
        }
        // Without this check, a file lacking the TileWidth entry would go through unchanged, and
        // the case would test the plain tiled TIFF.
        ASSERT_NE(tiled_huge, tiled);
    }
    // A 32 x 32 grey PNG whose IHDR claims 16000 x 6000 RGBA at 16 bits:
    // within the pixel limits, far past the decoder memory limit.
    Bytes png_memory_bomb = png_header_only(16000, 6000, 16, 6);
    // A tiny PNG that declares a huge image.
    Bytes png_huge = png_header_only(30000, 30000, 8, 2);
    Bytes bmp_huge_width = patched(bmp, 18, {0x10, 0x27, 0x00, 0x00});  // 10000 wide, same data
    Bytes gif_huge_screen = patched(gif, 6, {0xff, 0xff, 0xff, 0xff});

    static const char* const k_any = "";
    struct Case {
        const char* name;
        Bytes bytes;
        const char* must_contain;
    };
    // The fixed offsets follow the formats' layouts. A PNG's 8 signature bytes and 25 bytes of
    // IHDR make 33, so cut(png, 33) ends right after IHDR, whose CRC starts at 29. A BMP has its
    // data offset at 10, its width at 18 and its height at 22; the height 0x80000000 is the lowest
    // int32, which has no positive counterpart.
    const Case cases[] = {
        {"jpeg cut after header", cut(jpeg, 200), "Format error decoding"},
        {"jpeg cut in the middle", cut(jpeg, jpeg.size() / 2), "Format error decoding"},
        {"jpeg signature only", cut(jpeg, 3), "Format error decoding"},
        {"jpeg claims 60000 x 60000", patched(jpeg, sof + 5, {0xea, 0x60, 0xea, 0x60}), "Image dimensions too large"},
        {"jpeg claims 20000 x 20000", patched(jpeg, sof + 5, {0x4e, 0x20, 0x4e, 0x20}), "Image too large: 400 million"},
        {"jpeg claims zero width", patched(jpeg, sof + 7, {0x00, 0x00}), "Format error decoding"},
        {"jpeg cut in half, end marker appended", cat({cut(baseline, middle), end_marker}), "Format error decoding"},
        {"jpeg 400 x 300 claims 10000 x 10000", patched(baseline, baseline_sof + 5, {0x27, 0x10, 0x27, 0x10}),
         "Format error decoding"},
        {"jpeg claims twice its rows", patched(baseline, baseline_sof + 5, {0x02, 0x58}), "Format error decoding"},
        {"jpeg with a marker inside its data", baseline_broken, "Format error decoding"},
        {"progressive jpeg cut between scans", cut(progressive, scans[2]), "Format error decoding"},
        {"progressive jpeg cut in a scan, end marker appended",
         cat({cut(progressive, scans[1] + (scans[2] - scans[1]) / 2), end_marker}), "Format error decoding"},
        {"png cut in IHDR", cut(png, 20), "Format error decoding"},
        {"png cut in image data", cut(png, png.size() / 2), "Format error decoding"},
        {"png without image data", cut(png, 33), "Format error decoding"},
        {"png memory bomb", png_memory_bomb, "Image decode failed: Memory limit exceeded"},
        {"png declares a huge image", png_huge, "Image too large: 900 million"},
        {"png bad IHDR crc", patched(png, 29, {0, 0, 0, 0}), "Format error decoding"},
        {"webp cut", cut(webp, webp.size() / 2), "Format error decoding"},
        {"webp header only", cut(webp, 16), "Format error decoding"},
        {"tiff cut", cut(tiff, tiff.size() / 2), "Format error decoding"},
        {"tiff header only", cut(tiff, 8), "Format error decoding"},
        {"tiff directory offset past end", patched(tiff, 4, {0xff, 0xff, 0xff, 0x7f}), "Format error decoding"},
        {"tiled tiff cut", cut(tiled, tiled.size() / 2), "Format error decoding"},
        {"tiled tiff claims 65536-pixel tiles", tiled_huge, k_any},
        {"planar tiff cut", cut(planar, planar.size() / 2), "Format error decoding"},
        {"gif cut", cut(gif, gif.size() - 10), "Format error decoding"},
        {"gif header only", cut(gif, 6), "Format error decoding"},
        {"gif huge screen", gif_huge_screen, "Image dimensions too large"},
        {"bmp cut", cut(bmp, bmp.size() / 2), "Format error decoding"},
        {"bmp header only", cut(bmp, 20), "Format error decoding"},
        {"bmp width lies", bmp_huge_width, "Format error decoding"},
        {"bmp data offset past end", patched(bmp, 10, {0xff, 0xff, 0xff, 0x7f}), "Format error decoding"},
        {"bmp rle cut", cut(rle, rle.size() - 40), "Format error decoding"},
        {"bmp zero height", patched(bmp, 22, {0, 0, 0, 0}), "Format error decoding"},
        {"bmp int32 min height", patched(bmp, 22, {0, 0, 0, 0x80}), k_any},
    };
    {
        // The probe sees pixel buffers: a sound 1024 x 1024 grey photo needs one.
        auto sound = png::write_png(constant(1024, 1024, 1, SampleType::u8, 0.5f));
        ASSERT_TRUE(sound.has_value());
        testing::AllocationProbe probe;
        ASSERT_TRUE(decode_source(*sound).has_value());
        // 1024 x 1024 one-byte samples are exactly 1 << 20 bytes. A probe that missed pixel
        // buffers would fail here instead of letting the upper bounds below pass for nothing.
        EXPECT_GE(probe.largest(), std::size_t{1} << 20);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new probe for each case keeps the sound photo's megabyte and the earlier cases out of
        // the measurement.
        testing::AllocationProbe probe;
        auto photo = decode_source(c.bytes);
        // Files that lie about their size are refused before pixel memory:
        // nothing larger than a megabyte is asked for.
        EXPECT_LT(probe.largest(), std::size_t{1} << 20);
        ASSERT_FALSE(photo.has_value());
        EXPECT_TRUE(contains(photo.error().message, c.must_contain)) << photo.error().message;
        EXPECT_TRUE(photo.error().message.starts_with("Image ")) << photo.error().message;
    }
}

// Chunks the decoder has no use for are skipped, not inflated: a 1 x 1 photo
// carrying 16 MB of compressed text or profile costs no more than its pixels.
TEST(Decode, UnusedCompressedChunksAreNotInflated) {
    // 16,777,216 zeros shrink to a small stream, yet inflating them into one buffer would take 16
    // times the bound checked below. Both vectors are made before the probe, so they do not count.
    const std::vector<std::uint8_t> zeros(16u << 20, 0);
    const std::vector<std::uint8_t> bomb = prv::testing::zlib_stream(zeros);
    auto body = [&](std::string_view prefix) {
        std::vector<std::uint8_t> b(prefix.begin(), prefix.end());
        b.insert(b.end(), bomb.begin(), bomb.end());
        return b;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL bytes, where a conversion from a plain C string would stop.
    // After the keyword's NUL, zTXt and iCCP have one method byte; iTXt has the flag 1 for
    // compressed, the method, and two NULs for an empty language and translated keyword.
    static const struct {
        const char* type;
        std::string_view prefix;  // keyword, separators and compression flags before the stream
        bool before_image;
    } cases[] = {
        {"zTXt", "Comment\0\0"sv, true},
        {"iTXt", "Comment\0\1\0\0\0"sv, true},
        {"zTXt", "Comment\0\0"sv, false},
        {"iCCP", "Profile\0\0"sv, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.before_image ? " before" : " after") + " the image data");
        Bytes file = encode_png(constant(1, 1, 3, SampleType::u8, 0.5f), {.orientation = 6});
        // A chunk before IDAT is met on the way to the pixels, one before IEND only after them, so
        // both stretches of the file are covered.
        prv::testing::insert_before(file, c.before_image ? "IDAT" : "IEND", prv::testing::framed_chunk(c.type, body(c.prefix)));
        testing::AllocationProbe probe;
        auto photo = decode_source(file);
        ASSERT_TRUE(photo.has_value()) << photo.error().message;
        EXPECT_LT(probe.largest(), std::size_t{1} << 20);
        // The EXIF orientation is still read.
        EXPECT_EQ(photo->orientation, 6);
    }
}

// Every cut and a few thousand byte flips of a small file of each format:
// whatever the decoder makes of them, it answers a value or a text.
TEST(Decode, TruncatedAndCorruptedFilesNeverCrash) {
    const Image rgb = gradient(16, 12, 3, SampleType::u8);
    const Image rgba = gradient(16, 12, 4, SampleType::u8);
    const Image few = convert(constant(16, 12, 3, SampleType::u8, 0.25f), 3, SampleType::u8);
    // Paired with `files` by index, so both lists must keep the same order and length.
    static const char* const names[] = {"jpeg", "png", "png16 interlaced", "webp", "tiff", "gif", "bmp", "bmp rle4"};
    const Bytes files[] = {
        encode_jpeg(rgb, 90, 6),
        encode_png(rgba, {.orientation = 3}),
        encode_png(gradient(16, 12, 2, SampleType::u16), {.interlaced = true}),
        encode_webp(rgba, 8),
        encode_tiff(rgb, 6, 2, true),
        encode_gif(few, 0, true),
        encode_bmp(rgba, {.bpp = 32, .header = 124, .alpha = true}),
        encode_bmp(rgb, {.bpp = 4, .rle = 4}),
    };
    // The fixed seed repeats the same damage on each run. The state runs on from file to file, so
    // adding a file or changing the number of rounds alters the damage done to the files after it.
    std::uint32_t state = 2024;
    for (std::size_t f = 0; f < std::size(files); ++f) {
        SCOPED_TRACE(names[f]);
        const Bytes& file = files[f];
        // The undamaged file has to decode, or the cuts and flips below would test little but an
        // early refusal.
        ASSERT_TRUE(decode_source(file).has_value());
        // Runs from the empty file up to one byte short of the whole. Success is accepted too, and
        // only a refusal has its text checked.
        for (std::size_t n = 0; n < file.size(); ++n) {
            Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            auto photo = decode_source(cut);
            if (!photo) {
                EXPECT_TRUE(photo.error().message.starts_with("Image ")) << photo.error().message;
            }
        }
        for (int round = 0; round < 1500; ++round) {
            Bytes damaged = file;
            // The rounds write one to four bytes in turn, so 1500 rounds make 3750 writes per
            // file. Two writes may hit the same byte, and a new value may equal the old one.
            const int flips = 1 + round % 4;
            for (int k = 0; k < flips; ++k) {
                // Unsigned arithmetic wraps modulo 2^32 by definition. In such a generator the low
                // bits repeat after short periods, so the position drops the lowest 8 bits and the
                // new value takes the top 8.
                state = state * 1664525u + 1013904223u;
                const std::size_t at = (state >> 8) % damaged.size();
                state = state * 1664525u + 1013904223u;
                damaged[at] = static_cast<std::uint8_t>(state >> 24);
            }
            auto photo = decode_source(damaged);
            if (!photo) {
                EXPECT_TRUE(photo.error().message.starts_with("Image ")) << photo.error().message;
            } else {
                // Widened to 64 bits before the product: in 32 bits, 65536 x 65536 would wrap to 0
                // and slip under the limit.
                EXPECT_LE(std::uint64_t{photo->image.width()} * photo->image.height(), k_max_pixels);
            }
        }
    }
}

}  // namespace
}  // namespace prv::imaging
