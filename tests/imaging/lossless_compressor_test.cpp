/*
 * Runs compress_png_file on small photos written to a temporary folder and checks both the result
 * record and the bytes it leaves on disk. Pixels come from one formula, so the PNG and JPEG
 * sources show the same picture. Most tests pass in FakeOptimiser, which fixes the size of the
 * encoding and so decides whether the job delivers the encoding, the unchanged source or a source
 * stripped of metadata. It also records its input, which tells whether the source's own bytes were
 * passed on (the fast road) or a PNG made from decoded pixels. Jobs without an optimiser argument
 * run the real one, where the output has to decode or a real error text is wanted.
 */
#include "imaging/lossless_compressor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "image_fixtures.h"
#include "imaging/image.h"
#include "imaging/lossy_compressor.h"
#include "imaging/png/png_chunks.h"
#include "imaging/png_test_support.h"
#include "support/temp_dir.h"

namespace prv::imaging {
namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::read_file;
using fixtures::write_file;

// The sine and cosine sum lies between -2 and 2, so adding 2 and scaling by 63 gives 0 to 252.
// That is never negative before the unsigned cast and fits a byte for the callers. At x = 0, y =
// 0, c = 0 it is (0 + 1 + 2) * 63 = 189.
unsigned sample(std::uint32_t x, std::uint32_t y, int c) {
    return static_cast<unsigned>((std::sin(x * 0.05 + c) + std::cos(y * 0.04 - c) + 2.0) * 63.0);
}

// Callers change the returned layout before encoding it, for example to add EXIF or text, so
// pixels and metadata stay separate until write_with_libpng runs.
prv::testing::PngLayout photo_spec(std::uint32_t w, std::uint32_t h) {
    prv::testing::PngLayout s;
    s.width = w;
    s.height = h;
    s.colour_type = 2;
    s.bit_depth = 8;
    // Rows are packed with no filter bytes or padding. For a width of 64, channel 1 of pixel (2,
    // 1) sits at (64 + 2) * 3 + 1 = 199. Widening to size_t first keeps the product out of 32-bit
    // arithmetic.
    s.rows.resize(std::size_t{w} * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) s.rows[(std::size_t{y} * w + x) * 3 + c] = static_cast<std::uint8_t>(sample(x, y, c));
        }
    }
    return s;
}

Bytes png_photo(std::uint32_t w, std::uint32_t h) { return prv::testing::write_with_libpng(photo_spec(w, h)); }

Bytes jpeg_photo(std::uint32_t w, std::uint32_t h) {
    Image image(w, h, 3, SampleType::u8);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) image.row<std::uint8_t>(y)[x * 3 + c] = static_cast<std::uint8_t>(sample(x, y, c));
        }
    }
    auto jpeg = encode_jpeg(image, JpegEncodeOptions{.quality = 90});
    // A fatal ASSERT needs a function returning void, so a failed encode is recorded here and an
    // empty buffer goes back to the caller.
    EXPECT_TRUE(jpeg);
    return jpeg ? *jpeg : Bytes{};
}

// An optimiser that answers bytes of a chosen size, and remembers its input.
struct FakeOptimiser {
    std::size_t answer_size = 0;
    Bytes seen;
    // The returned function holds a pointer to this object, so the fake must outlive the call it
    // is passed to and must not be moved meanwhile. Each call replaces `seen`. The answer is plain
    // filler, not a PNG, so tests that need to decode something decode `seen` instead.
    PngOptimiser fn() {
        return [this](std::span<const std::uint8_t> in) -> Result<Bytes> {
            seen.assign(in.begin(), in.end());
            return Bytes(answer_size, 0x42);
        };
    }
};

// Results are compared with EXPECT_EQ, not with a tolerance, so the order of the float operations
// matters. An original of 1000 bytes and an output of 900 give 100 * 100 / 1000 = 10. `o` must not
// be zero.
float percent(std::uint64_t o, std::uint64_t c) {
    return (static_cast<float>(o) - static_cast<float>(c)) * 100.0f / static_cast<float>(o);
}

TEST(LosslessCompressor, ResultTableOfTheThreeDeliveries) {
    prv::testing::PngLayout with_exif = photo_spec(64, 48);
    // Unlike the block in TurnedPngIsDecodedUpright, this one has no orientation entry. The photo
    // therefore needs no turning and can still take the fast road with its EXIF in place.
    with_exif.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    const Bytes plain = png_photo(64, 48);
    const Bytes exif = prv::testing::write_with_libpng(with_exif);
    const Bytes jpeg = jpeg_photo(64, 48);

    // The encoding must be strictly smaller to replace a PNG source, so a delta of 0 keeps the
    // source. A JPEG source cannot be delivered as a PNG, so its encoding is used even at 5000
    // bytes more. The last row shows that content, not the name, decides this.
    static const struct {
        const char* name;
        const char* file;
        int content;           // 0 plain PNG, 1 PNG with eXIf, 2 JPEG
        long answer_delta;     // fake output size relative to the source
        bool strip;
        bool expect_kept;
        bool expect_stripped;  // kept bytes lost their eXIf
        bool expect_format_changed;
    } cases[] = {
        {"smaller encoding", "photo.png", 0, -100, false, false, false, false},
        {"equal size keeps the source", "photo.png", 0, 0, false, true, false, false},
        {"larger encoding keeps the source", "photo.png", 0, 50, true, true, false, false},
        {"kept source stripped of EXIF", "photo.png", 1, 50, true, true, true, false},
        {"kept source with EXIF when not stripping", "photo.png", 1, 50, false, true, false, false},
        {"JPEG delivered although larger", "photo.jpg", 2, 5000, true, false, false, true},
        {"JPEG named .png is decoded", "photo.png", 2, 5000, true, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prv::testing::TempDir dir;
        const Bytes& source = c.content == 0 ? plain : c.content == 1 ? exif : jpeg;
        write_file(dir / c.file, source);
        FakeOptimiser fake;
        // The sum is done in signed arithmetic so a negative delta does not wrap. The source must
        // be longer than 100 bytes for the -100 case.
        fake.answer_size = static_cast<std::size_t>(static_cast<long>(source.size()) + c.answer_delta);
        // The two empty optionals are the box limits, width first, so nothing is resized. The last
        // value is the run id, which must come back in the result.
        const LosslessJob job{dir / c.file, dir / "out", std::nullopt, std::nullopt, c.strip, 77};
        auto result = compress_png_file(job, fake.fn());
        ASSERT_TRUE(result) << result.error().message;
        const std::uint64_t o = source.size();
        EXPECT_EQ(result->originalPath, (dir / c.file).string());
        EXPECT_EQ(result->compressedPath, (dir / "out" / "photo_compressed.png").string());
        EXPECT_EQ(result->originalSize, o);
        EXPECT_EQ(result->compressedWidth, 64u);
        EXPECT_EQ(result->compressedHeight, 48u);
        EXPECT_EQ(result->runId, 77u);
        EXPECT_FALSE(result->error);
        EXPECT_EQ(result->originalSha256, "");
        EXPECT_FALSE(result->geometryChanged);
        EXPECT_EQ(result->formatChanged, c.expect_format_changed);
        const Bytes written = read_file(result->compressedPath);
        EXPECT_EQ(written.size(), result->compressedSize);
        if (c.expect_kept) {
            // Both flags are set for a stripped copy as well as for an untouched source;
            // deliveredSource is what tells the two apart.
            EXPECT_TRUE(result->alreadyOptimised);
            EXPECT_TRUE(result->preservedOriginal);
            EXPECT_EQ(result->deliveredSource, c.expect_stripped ? model::DeliveredSource::metadata_stripped
                                                                 : model::DeliveredSource::unchanged);
            const auto types = prv::testing::chunk_types(written);
            EXPECT_EQ(std::count(types.begin(), types.end(), "eXIf"), (c.content == 1 && !c.expect_stripped) ? 1 : 0);
            // A stripped copy differs from the source by design, so it is checked through its
            // chunk list and size instead.
            if (!c.expect_stripped) {
                EXPECT_EQ(written, source);
            }
            EXPECT_LE(result->compressedSize, o);
            EXPECT_FALSE(result->largerThanSource);
            // An unchanged source reports 0, while a stripped copy is smaller and reports the
            // saving from the lost chunk.
            const float expected = result->compressedSize < o ? percent(o, result->compressedSize) : 0.0f;
            EXPECT_EQ(result->reductionPercent, expected);
        } else {
            EXPECT_FALSE(result->alreadyOptimised);
            EXPECT_FALSE(result->preservedOriginal);
            EXPECT_EQ(result->deliveredSource, model::DeliveredSource::encoded);
            EXPECT_EQ(result->compressedSize, fake.answer_size);
            EXPECT_EQ(written, Bytes(fake.answer_size, 0x42));
            EXPECT_EQ(result->largerThanSource, fake.answer_size > o);
            // The reduction stops at 0 for a larger encoding: the JPEG cases grow by 5000 bytes
            // and report 0, with largerThanSource carrying the news.
            EXPECT_EQ(result->reductionPercent, fake.answer_size < o ? percent(o, fake.answer_size) : 0.0f);
        }
        // The fast road hands the source's own bytes to the optimiser; the
        // decoding road a PNG it wrote.
        if (c.content != 2) {
            EXPECT_EQ(fake.seen, source);
        } else {
            // The comparison below reads eight bytes from `seen`, so a shorter buffer has to end
            // the test first.
            ASSERT_GE(fake.seen.size(), 8u);
            EXPECT_TRUE(std::equal(png::k_signature.begin(), png::k_signature.end(), fake.seen.begin()));
        }
    }
}

TEST(LosslessCompressor, NamesFollowTheOutputRule) {
    // Every file holds the same PNG bytes, so only the name varies. A leading dot starts a name,
    // not an extension, so ".png" is all stem. Just the last extension is dropped, which leaves
    // "photo.png" from "photo.png.jpg". Repeated "_compressed" endings collapse before one is
    // added, so "a_compressed_compressed.png" becomes "a_compressed.png".
    static const struct {
        const char* file;
        bool named_png;
        const char* output;
    } cases[] = {
        {"photo.png", true, "photo_compressed.png"},
        {"photo.PNG", true, "photo_compressed.png"},
        {"photo.Png", true, "photo_compressed.png"},
        {".png", false, ".png_compressed.png"},
        {"a_compressed_compressed.png", true, "a_compressed.png"},
        {"photo.png.jpg", false, "photo.png_compressed.png"},
    };
    const Bytes source = png_photo(32, 24);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(named_png(c.file), c.named_png);
        prv::testing::TempDir dir;
        write_file(dir / c.file, source);
        FakeOptimiser fake;
        // Ten bytes is below the source size, so the encoding is delivered on both roads and the
        // fallback to the source plays no part.
        fake.answer_size = 10;
        auto result = compress_png_file(LosslessJob{dir / c.file, dir / "out", std::nullopt, std::nullopt, true, 1},
                                        fake.fn());
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(std::filesystem::path(result->compressedPath).filename().string(), c.output);
        // Only a PNG name takes the fast road, which passes the bytes as they are.
        EXPECT_EQ(fake.seen == source, c.named_png);
    }
}

TEST(LosslessCompressor, SameStemsGetTheirOwnFiles) {
    prv::testing::TempDir dir;
    write_file(dir / "photo.png", png_photo(32, 24));
    write_file(dir / "photo.jpg", jpeg_photo(32, 24));
    FakeOptimiser fake;
    fake.answer_size = 10;
    // Both stems lead to photo_compressed.png in the same folder. The order matters: the first
    // job's file must already exist for the second to be given a numbered name instead of
    // overwriting it.
    auto first = compress_png_file(LosslessJob{dir / "photo.png", dir / "out", {}, {}, true, 1}, fake.fn());
    auto second = compress_png_file(LosslessJob{dir / "photo.jpg", dir / "out", {}, {}, true, 1}, fake.fn());
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(std::filesystem::path(first->compressedPath).filename(), "photo_compressed.png");
    EXPECT_EQ(std::filesystem::path(second->compressedPath).filename(), "photo_compressed (1).png");
}

TEST(LosslessCompressor, BoxesShrinkButNeverEnlarge) {
    prv::testing::TempDir dir;
    write_file(dir / "big.png", png_photo(300, 200));
    // With no optimiser argument the real one runs, so the delivered file can be decoded below.
    // The width limit of 100 scales the height to 200 * 100 / 300 = 66.7, which rounds to 67.
    auto shrunk = compress_png_file(LosslessJob{dir / "big.png", dir / "out", 100, std::nullopt, true, 1});
    ASSERT_TRUE(shrunk) << shrunk.error().message;
    EXPECT_EQ(shrunk->compressedWidth, 100u);
    EXPECT_EQ(shrunk->compressedHeight, 67u);
    EXPECT_TRUE(shrunk->geometryChanged);
    EXPECT_FALSE(shrunk->formatChanged);
    EXPECT_EQ(shrunk->deliveredSource, model::DeliveredSource::encoded);
    const auto decoded = prv::testing::decode_with_libpng(read_file(shrunk->compressedPath));
    EXPECT_EQ(decoded.width, 100u);
    EXPECT_EQ(decoded.height, 67u);

    // A box the photo fits: decoded and re-encoded, and the source kept when
    // the encoding is not smaller.
    FakeOptimiser fake;
    // One byte over the source is the smallest encoding that counts as larger.
    fake.answer_size = read_file(dir / "big.png").size() + 1;
    auto fits = compress_png_file(LosslessJob{dir / "big.png", dir / "out", 4000, std::nullopt, false, 1}, fake.fn());
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->compressedWidth, 300u);
    EXPECT_EQ(fits->compressedHeight, 200u);
    EXPECT_FALSE(fits->geometryChanged);
    EXPECT_TRUE(fits->alreadyOptimised);
    EXPECT_EQ(fits->deliveredSource, model::DeliveredSource::unchanged);
    // Different input proves the job took the decoding road: setting a box is enough for that,
    // even when no pixel is resized.
    EXPECT_NE(fake.seen, read_file(dir / "big.png"));
}

TEST(LosslessCompressor, RealOptimiserKeepsTheDisplayChunks) {
    prv::testing::PngLayout s = photo_spec(96, 64);
    s.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    s.text = "camera notes";
    Bytes source = prv::testing::write_with_libpng(s);
    // A stand-in profile chunk; the optimiser carries it without reading it.
    prv::testing::insert_before(source, "IDAT",
                                prv::testing::framed_chunk("iCCP", {'p', 0, 0, 0x78, 0x9C, 0x03, 0, 0, 0, 0, 1}));
    prv::testing::TempDir dir;
    write_file(dir / "tagged.png", source);
    // The outcome is the same for both values: an encoded result loses EXIF and text whatever
    // `strip` says. The flag matters when the source itself is delivered.
    for (bool strip : {false, true}) {
        SCOPED_TRACE(strip);
        auto result = compress_png_file(LosslessJob{dir / "tagged.png", dir / "out", {}, {}, strip, 1});
        ASSERT_TRUE(result) << result.error().message;
        // Fatal, because a kept source could still hold its eXIf and tEXt chunks, and the counts
        // below would then say nothing about the optimiser.
        ASSERT_EQ(result->deliveredSource, model::DeliveredSource::encoded);
        const Bytes out = read_file(result->compressedPath);
        const auto types = prv::testing::chunk_types(out);
        EXPECT_EQ(std::count(types.begin(), types.end(), "iCCP"), 1);
        EXPECT_EQ(std::count(types.begin(), types.end(), "eXIf"), 0);
        EXPECT_EQ(std::count(types.begin(), types.end(), "tEXt"), 0);
        // Decoded samples are compared because recompression changes the file bytes while the
        // pixels must stay identical.
        EXPECT_TRUE(prv::testing::decode_with_libpng(out).samples == prv::testing::decode_with_libpng(source).samples);
    }
}

TEST(LosslessCompressor, TurnedPngIsDecodedUpright) {
    prv::testing::PngLayout turned = photo_spec(40, 30);
    // TIFF-layout EXIF with one entry: orientation (0x0112) = 6.
    turned.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    const Bytes source = prv::testing::write_with_libpng(turned);
    // Orientation 6 means a quarter turn, so the stored 40x30 is displayed as 30x40. In the middle
    // case the encoding wins although it is 50 bytes larger, since its pixels are already upright
    // and need no tag.
    static const struct {
        const char* name;
        long answer_delta;  // fake output size relative to the source
        bool strip;
        bool expect_kept;
    } cases[] = {
        {"smaller encoding", -100, true, false},
        // Stripping the source's EXIF would lose its orientation.
        {"larger encoding, exif to go", 50, true, false},
        {"larger encoding, exif stays with the source", 50, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prv::testing::TempDir dir;
        write_file(dir / "turned.png", source);
        FakeOptimiser fake;
        fake.answer_size = static_cast<std::size_t>(static_cast<long>(source.size()) + c.answer_delta);
        auto result = compress_png_file(LosslessJob{dir / "turned.png", dir / "out", {}, {}, c.strip, 1}, fake.fn());
        ASSERT_TRUE(result) << result.error().message;
        // The reported size is the displayed one, even when the source is delivered with its
        // stored 40x30 pixels. The swapped sides do not count as a geometry change.
        EXPECT_EQ(result->compressedWidth, 30u);
        EXPECT_EQ(result->compressedHeight, 40u);
        EXPECT_FALSE(result->geometryChanged);
        EXPECT_FALSE(result->formatChanged);
        EXPECT_EQ(result->preservedOriginal, c.expect_kept);
        EXPECT_EQ(result->deliveredSource,
                  c.expect_kept ? model::DeliveredSource::unchanged : model::DeliveredSource::encoded);
        EXPECT_EQ(read_file(result->compressedPath), c.expect_kept ? source : Bytes(fake.answer_size, 0x42));
        // The fake's answer cannot be decoded, so the turn is checked on the PNG handed to the
        // optimiser.
        const auto decoded = prv::testing::decode_with_libpng(fake.seen);
        EXPECT_EQ(decoded.width, 30u);
        EXPECT_EQ(decoded.height, 40u);
    }
}

TEST(LosslessCompressor, ErrorTexts) {
    prv::testing::TempDir dir;
    Bytes no_ihdr = png_photo(8, 8);
    // Eight signature bytes and a four-byte length come first, so offset 12 is the first letter of
    // the IHDR type.
    no_ihdr[12] = 'X';
    Bytes huge = png_photo(8, 8);
    // IHDR data starts at offset 16, with the big-endian width in 16 to 19 and the height in 20 to
    // 23.
    huge[16] = 0x00, huge[17] = 0x01, huge[18] = 0x86, huge[19] = 0xA0;  // 100,000
    huge[20] = 0x00, huge[21] = 0x01, huge[22] = 0x86, huge[23] = 0xA0;
    // Without fresh checksums the edited header would be damaged as well as too large, and the
    // size limit might not be the error reported.
    prv::testing::fix_crcs(huge);
    Bytes bad_crc = png_photo(8, 8);
    // The signature (8) and the IHDR chunk (25) end at 33, and the next chunk's length and type
    // end at 41, so 45 is the fifth data byte. Its checksum is left stale on purpose.
    bad_crc[45] ^= 0xFF;  // inside the IDAT data
    write_file(dir / "noihdr.png", no_ihdr);
    write_file(dir / "short.png", Bytes(png::k_signature.begin(), png::k_signature.end()));
    write_file(dir / "huge.png", huge);
    write_file(dir / "crc.png", bad_crc);
    write_file(dir / "text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    write_file(dir / "empty.png", Bytes{});

    // Texts are matched as prefixes, which leaves room for detail after them. An empty file counts
    // as a failed read, while a file with unrecognisable content fails on opening.
    static const struct {
        const char* file;
        const char* prefix;
    } cases[] = {
        {"missing.png", "Image read failed: "},
        {"empty.png", "Image read failed: CLOUD_PLACEHOLDER"},
        {"noihdr.png", "Invalid PNG header"},
        {"short.png", "Invalid PNG header"},
        {"huge.png", "Failed to optimize PNG: Image dimensions too large: 100000\u00d7100000 exceeds the 32768 pixel limit."},
        {"crc.png", "Failed to optimize PNG: CRC mismatch"},
        {"text.png", "Image open failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto result = compress_png_file(LosslessJob{dir / c.file, dir / "out", {}, {}, true, 1});
        ASSERT_FALSE(result);
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with the prefix.
        EXPECT_EQ(result.error().message.rfind(c.prefix, 0), 0u) << result.error().message;
    }
    // A refused job must not leave an output file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "huge_compressed.png"));

    write_file(dir / "ok.png", png_photo(8, 8));
    // The source is valid here, so the error comes from the optimiser alone, and its text must
    // survive behind the common prefix.
    auto failing = compress_png_file(LosslessJob{dir / "ok.png", dir / "out", {}, {}, true, 1},
                                     [](std::span<const std::uint8_t>) -> Result<Bytes> { return fail("no luck"); });
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().message, "Failed to optimize PNG: no luck");
}

}  // namespace
}  // namespace prv::imaging
