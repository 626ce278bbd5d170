/*
 * Checks the size and alpha that read_header_facts gives for small pictures encoded in memory. The
 * table takes the formats through their variants and through refusals, where the error text must
 * begin with the dimension-read prefix. The other tests compare has_decoder with what the reader
 * accepts, and show how much of a PNG must be present: the chunks before the image data, but not
 * the data.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "image_fixtures.h"
#include "imaging/decode.h"

namespace prv::imaging {
namespace {

using namespace fixtures;

TEST(HeaderFacts, SizeAndAlphaOfEachDecoderFromTheHeader) {
    const Image rgb = ramp(6, 4, 3);
    const Image rgba = noise(6, 4, 4, 3, std::uint8_t{128});
    const Image grey = ramp(6, 4, 1);
    // A tRNS chunk counts as alpha even when all its entries are opaque: the
    // decoder then answers grey + alpha or RGBA.
    static const std::optional<HeaderFacts> refused = std::nullopt;
    // Byte 30 is the low byte of the BMP compression field. The rest of the file stays sound, so
    // the refusal comes from the compression alone.
    Bytes bmp_with_compression_9 = encode_bmp(rgb);
    bmp_with_compression_9[30] = 9;
    // An `expected` without a value means refusal. Alpha follows the file's format and header, not
    // the source picture: the GIF made from RGB counts as having alpha, while the 32-bit BMP made
    // from RGBA does so only with an alpha mask. The format argument is taken at its word, so PNG
    // bytes given as JPEG are refused and not detected anew.
    const struct {
        const char* name;
        Bytes bytes;
        ImageFormat format;
        std::optional<HeaderFacts> expected;
    } cases[] = {
        {"PNG RGB", encode_png(rgb), ImageFormat::png, HeaderFacts{{6, 4}, false}},
        {"PNG RGBA", encode_png(rgba), ImageFormat::png, HeaderFacts{{6, 4}, true}},
        {"PNG grey", encode_png(grey), ImageFormat::png, HeaderFacts{{6, 4}, false}},
        {"PNG grey with a tRNS key", encode_png(grey, {.trns = true}), ImageFormat::png, HeaderFacts{{6, 4}, true}},
        {"PNG RGB with a tRNS key", encode_png(rgb, {.trns = true}), ImageFormat::png, HeaderFacts{{6, 4}, true}},
        {"PNG palette without tRNS", encode_png(rgb, {.palette = true}), ImageFormat::png, HeaderFacts{{6, 4}, false}},
        {"PNG palette with tRNS", encode_png(rgb, {.palette = true, .trns = true}), ImageFormat::png,
         HeaderFacts{{6, 4}, true}},
        {"PNG cut inside its chunks before IDAT", png_header_only(6, 4), ImageFormat::png, refused},
        {"WebP RGB", encode_webp(rgb), ImageFormat::webp, HeaderFacts{{6, 4}, false}},
        {"WebP RGBA", encode_webp(rgba), ImageFormat::webp, HeaderFacts{{6, 4}, true}},
        {"TIFF RGB", encode_tiff(rgb), ImageFormat::tiff, HeaderFacts{{6, 4}, false}},
        {"TIFF RGBA", encode_tiff(rgba), ImageFormat::tiff, HeaderFacts{{6, 4}, true}},
        {"BMP 24-bit", encode_bmp(rgb), ImageFormat::bmp, HeaderFacts{{6, 4}, false}},
        {"BMP 32-bit without an alpha mask", encode_bmp(rgba, {.bpp = 32, .header = 124}), ImageFormat::bmp,
         HeaderFacts{{6, 4}, false}},
        {"BMP 32-bit with an alpha mask", encode_bmp(rgba, {.bpp = 32, .header = 124, .alpha = true}),
         ImageFormat::bmp, HeaderFacts{{6, 4}, true}},
        {"BMP with an unsupported compression", bmp_with_compression_9, ImageFormat::bmp, refused},
        {"JPEG", encode_jpeg(rgb), ImageFormat::jpeg, HeaderFacts{{6, 4}, false}},
        {"GIF", encode_gif(rgb), ImageFormat::gif, HeaderFacts{{6, 4}, true}},
        {"PNG bytes given to the JPEG decoder", encode_png(rgba), ImageFormat::jpeg, refused},
        {"JPEG bytes given to the PNG decoder", encode_jpeg(rgb), ImageFormat::png, refused},
        {"a format without a decoder", encode_png(rgb), ImageFormat::avif, refused},
        {"no bytes", Bytes{}, ImageFormat::webp, refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto facts = read_header_facts(c.bytes, c.format);
        if (!c.expected) {
            ASSERT_FALSE(facts.has_value());
            // rfind with start 0 can match only at the beginning, which makes this a prefix test.
            EXPECT_EQ(facts.error().message.rfind("Image dimension read failed: ", 0), 0u) << facts.error().message;
            continue;
        }
        ASSERT_TRUE(facts.has_value()) << facts.error().message;
        EXPECT_EQ(*facts, *c.expected);
    }
}

TEST(HeaderFacts, FormatsWithADecoder) {
    for (ImageFormat format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::webp, ImageFormat::tiff,
                               ImageFormat::gif, ImageFormat::bmp}) {
        EXPECT_TRUE(has_decoder(format)) << image_format_name(format);
    }
    for (ImageFormat format : {ImageFormat::avif, ImageFormat::dds, ImageFormat::ico, ImageFormat::qoi}) {
        EXPECT_FALSE(has_decoder(format)) << image_format_name(format);
        // The bytes are a valid PNG, so the format argument alone causes the refusal.
        EXPECT_FALSE(read_header_facts(encode_png(ramp(2, 2, 3)), format).has_value());
    }
}

TEST(HeaderFacts, APngNeedsItsChunksUpToTheImageDataButNotThePixels) {
    Bytes png = encode_png(ramp(40, 30, 3), {.palette = true, .trns = true});
    // The header facts never look at the image data itself: a file cut
    // right after the IDAT chunk's length and type still answers.
    const std::size_t idat = std::string(png.begin(), png.end()).find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // `idat` points at the chunk's type, just after its 4-byte length; adding 4 keeps the type and
    // drops all the data.
    const Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(idat + 4));
    auto facts = read_header_facts(cut, ImageFormat::png);
    ASSERT_TRUE(facts.has_value()) << facts.error().message;
    EXPECT_EQ(*facts, (HeaderFacts{{40, 30}, true}));
    // Cut before the tRNS chunk, the answer is not known yet: refused.
    const std::size_t trns = std::string(png.begin(), png.end()).find("tRNS");
    ASSERT_NE(trns, std::string::npos);
    // This file ends after the tRNS chunk's length and before its type. Answering "no alpha" here
    // would contradict the whole file, which has it, so the reader must refuse and not guess.
    const Bytes early(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(trns));
    EXPECT_FALSE(read_header_facts(early, ImageFormat::png).has_value());
}

}  // namespace
}  // namespace prv::imaging
