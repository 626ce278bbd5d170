/*
 * Runs the PNG optimiser on generated files and compares what libpng decodes before and after.
 * Helpers describe an image as packed rows plus header fields, libpng writes it, and some cases
 * then edit the file chunk by chunk to reach states a normal writer would not produce. Tables and
 * seeded random images check that pixels survive and files do not grow; further tests cover kept
 * chunks, colour profiles, animation and density. The last part damages small files and expects a
 * particular error for each.
 */
#include "imaging/png/png_optimiser.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "imaging/png_test_support.h"

namespace prv::imaging::png {
namespace {

using prv::testing::PngLayout;

// Packs per-pixel sample values into PNG rows at the given depth.
std::vector<std::uint8_t> pack(std::uint32_t w, std::uint32_t h, int channels, int depth,
                               const std::function<unsigned(std::uint32_t, std::uint32_t, int)>& sample) {
    // A row is rounded up to whole bytes: 67 grey pixels at 1 bit take (67 + 7) / 8 = 9 bytes. No
    // filter byte is included here.
    const std::size_t rb = (std::size_t{w} * channels * depth + 7) / 8;
    std::vector<std::uint8_t> rows(rb * h, 0);
    for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* row = rows.data() + y * rb;
        for (std::uint32_t x = 0; x < w; ++x) {
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(x, y, c);
                const std::size_t i = std::size_t{x} * channels + c;
                if (depth == 16) {
                    // PNG stores 16-bit samples with the high byte first.
                    row[2 * i] = static_cast<std::uint8_t>(v >> 8);
                    row[2 * i + 1] = static_cast<std::uint8_t>(v);
                } else if (depth == 8) {
                    row[i] = static_cast<std::uint8_t>(v);
                } else {
                    const std::size_t bit = i * depth;
                    // Small samples fill each byte from its high bits: at depth 2 the second
                    // sample starts at bit 2 and is shifted left by 8 - 2 - 2 = 4. The rows start
                    // at zero, so OR is enough. The sample is not masked, so it must be below
                    // 2^depth or it would spill into its neighbours.
                    row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (v << (8 - depth - bit % 8)));
                }
            }
        }
    }
    return rows;
}

// Mixes the position and channel into a repeatable value. The arithmetic is unsigned and wraps, so
// the same arguments give the same sample each time, which lets a test build an image twice and
// get equal pixels.
unsigned hash(std::uint32_t x, std::uint32_t y, int c) {
    std::uint32_t v = x * 73856093u ^ y * 19349663u ^ static_cast<std::uint32_t>(c) * 83492791u;
    v ^= v >> 13;
    v *= 0x5bd1e995u;
    return v ^ (v >> 15);
}

// A photo-like sample: a gradient with a little noise.
unsigned photo(std::uint32_t x, std::uint32_t y, int c, unsigned max) {
    // The sine and cosine sum lies in -2..2, so this maps it to 0..1. The channel shifts the
    // phase, which makes the channels differ; callers that want grey content pass 0 for each
    // channel instead.
    const double g = (std::sin(x * 0.05 + c) + std::cos(y * 0.07 - c) + 2.0) / 4.0;
    // Noise adds up to 16 / 200 = 0.08, so the sum can pass 1 and has to be clamped before it is
    // scaled to max.
    const double n = (hash(x, y, c) % 17) / 200.0;
    return static_cast<unsigned>(std::clamp(g + n, 0.0, 1.0) * max);
}

PngLayout layout(std::uint32_t w, std::uint32_t h, int colour_type, int depth) {
    PngLayout s;
    s.width = w;
    s.height = h;
    s.colour_type = colour_type;
    s.bit_depth = depth;
    return s;
}

PngLayout make(std::uint32_t w, std::uint32_t h, int colour_type, int depth,
             const std::function<unsigned(std::uint32_t, std::uint32_t, int)>& sample) {
    PngLayout s = layout(w, h, colour_type, depth);
    // Samples per pixel by PNG colour type: 2 is RGB, 4 is grey with alpha, 6 is RGBA, while grey
    // (0) and palette (3) have one.
    const int channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    s.rows = pack(w, h, channels, depth, sample);
    return s;
}

PngLayout palette_image(std::uint32_t w, std::uint32_t h, int depth, int entries, int used, bool with_alpha) {
    // Dividing by 4 gives 4 x 4 blocks of one index. The modulus keeps indices below used, which
    // must be at least 1 and no more than entries, so a palette can hold entries that no pixel
    // refers to.
    PngLayout s = make(w, h, 3, depth, [&](std::uint32_t x, std::uint32_t y, int) { return hash(x / 4, y / 4, 0) % used; });
    s.palette = prv::testing::noise(static_cast<std::size_t>(entries) * 3, 7);
    if (with_alpha) {
        // Alpha runs 0, 6, 12 and so on up to 234 for at most 40 entries. Entries beyond the end
        // of tRNS are opaque, so a 200-entry palette mixes both kinds.
        for (int i = 0; i < std::min(entries, 40); ++i) s.transparency.push_back(static_cast<std::uint8_t>(i * 6));
    }
    return s;
}

// Edits a file libpng wrote into one that a careless writer could make.
using FileEdit = std::function<void(std::vector<std::uint8_t>&)>;

// One row of the table below. The image is built, written by libpng and then edited, and the
// edited bytes serve both as optimiser input and as the reference for the decoded pixels.
struct RoundTrip {
    const char* name;
    std::function<PngLayout()> build;
    int colour_type;  // expected after optimisation, -1: not checked
    int bit_depth;    // expected after optimisation, -1: not checked
    // A null edit leaves the file as libpng wrote it; the test checks for null before calling.
    FileEdit edit = nullptr;
    // Whether libpng shows some pixels transparent, -1: not checked. The
    // malformed cases state it so that they keep testing what they mean to.
    int shows_transparency = -1;
};

void move_chunk_before(std::vector<std::uint8_t>& file, const char* type, const char* before) {
    // The chunk is removed while the arguments are evaluated, so the insertion point is looked up
    // in the already shortened file.
    prv::testing::insert_before(file, before, prv::testing::take_chunk(file, type));
}

void replace_chunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data) {
    prv::testing::take_chunk(file, type);
    // The new chunk goes directly before IDAT, not to the old position. A tRNS inserted before
    // IDAT afterwards therefore lands behind a replaced PLTE, where decoders accept it.
    prv::testing::insert_before(file, "IDAT", prv::testing::framed_chunk(type, data));
}

// A grey or RGB image, and an edit that gives it a tRNS keyed on its first
// pixel's colour but written with bits above the bit depth set (libpng's
// writer refuses such a key, so it is added afterwards): decoders mask the
// extra bits off.
PngLayout keyed(int colour_type, int depth) {
    // The samples depend on the arguments alone. The edit below relies on that when it builds the
    // same image again to learn the first pixel's colour.
    return make(40, 30, colour_type, depth, [depth](auto x, auto y, int c) {
        return depth == 8 ? photo(x, y, c, 255) : hash(x, y, c) % (1u << depth);
    });
}

FileEdit add_key_with_high_bits(int colour_type, int depth) {
    // The parameters are captured by value because the edit runs long after this function has
    // returned, when the test reaches its row of the table.
    return [colour_type, depth](std::vector<std::uint8_t>& f) {
        const PngLayout s = keyed(colour_type, depth);
        std::vector<std::uint8_t> key;
        for (int i = 0; i < (colour_type == 2 ? 3 : 1); ++i) {
            // At depth 8 the first pixel has one byte per channel. At lower depths it sits in the
            // top bits of byte 0: at depth 2 a first byte of 0xB1 gives 0xB1 >> 6 = 2.
            const unsigned v = depth == 8 ? s.rows[static_cast<std::size_t>(i)] : s.rows[0] >> (8 - depth);
            key.push_back(static_cast<std::uint8_t>(0x80 | i));
            // A tRNS key has two bytes per channel. The high byte is set to a nonzero value above,
            // and this one sets the bits over the depth: at depth 2 a sample of 2 becomes 2 | 0xFC
            // = 0xFE, which masks back to 2. At depth 8 nothing is added here.
            key.push_back(static_cast<std::uint8_t>(v | (0xFFu & ~((1u << depth) - 1))));
        }
        prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("tRNS", key));
    };
}

// The expected type and depth are the smallest that hold the content. Levels of 17 * n (0x11 * n)
// repeat one nibble and fit 4 bits; 257 * n repeats one byte and fits 8 bits. Three used palette
// entries need 2-bit indices. The builders are functions, so an image is made only when its row is
// run.
const RoundTrip k_round_trips[] = {
    {"grey 1-bit", [] { return make(67, 45, 0, 1, [](auto x, auto y, int) { return ((x / 3 + y / 5) & 1u); }); }, 0, 1},
    {"grey 2-bit", [] { return make(64, 33, 0, 2, [](auto x, auto y, int) { return (x + y) % 4; }); }, 0, 2},
    {"grey 4-bit", [] { return make(51, 40, 0, 4, [](auto x, auto y, int) { return (x * y) % 16; }); }, 0, 4},
    {"grey 8-bit", [] { return make(80, 60, 0, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); }); }, 0, 8},
    {"grey 8-bit with 4-bit levels", [] { return make(64, 64, 0, 8, [](auto x, auto y, int) { return 17 * (hash(x, y, 0) % 16); }); }, 0, 4},
    {"grey 16-bit", [] { return make(50, 40, 0, 16, [](auto x, auto y, int c) { return photo(x, y, c, 65535); }); }, 0, 16},
    {"grey 16-bit holding 8-bit samples", [] { return make(50, 40, 0, 16, [](auto x, auto y, int c) { return 257 * photo(x, y, c, 255); }); }, 0, 8},
    {"grey 8-bit with key colour", [] {
         PngLayout s = make(60, 50, 0, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); });
         // The key is a two-byte sample equal to the eighth pixel's value, so at least that pixel
         // becomes transparent.
         s.transparency = {0, s.rows[7]};
         return s;
     }, 0, 8},
    {"grey 2-bit with key colour", [] {
         PngLayout s = make(33, 21, 0, 2, [](auto x, auto y, int) { return (x + 2 * y) % 4; });
         s.transparency = {0, 1};
         return s;
     }, -1, -1},
    {"palette 8-bit with tRNS", [] { return palette_image(70, 50, 8, 200, 200, true); }, 3, 8},
    {"palette 8-bit using 3 entries", [] { return palette_image(70, 50, 8, 256, 3, true); }, 3, 2},
    {"palette 4-bit without tRNS", [] { return palette_image(41, 23, 4, 16, 16, false); }, 3, 4},
    {"RGB 8-bit photo", [] { return make(90, 70, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); }); }, 2, 8},
    {"RGB 16-bit photo", [] { return make(60, 40, 2, 16, [](auto x, auto y, int c) { return photo(x, y, c, 65535); }); }, 2, 16},
    {"RGB 16-bit grey content", [] { return make(60, 40, 2, 16, [](auto x, auto y, int) { return photo(x, y, 0, 65535); }); }, 0, 16},
    {"RGB 8-bit grey content", [] { return make(60, 40, 2, 8, [](auto x, auto y, int) { return photo(x, y, 0, 255); }); }, 0, 8},
    {"RGB 8-bit with five colours", [] {
         // The largest sample is 4 * 50 + 2 * 3 = 206. The channels differ by 3, so this is not
         // grey content, and five colours need 3 bits, for which the next palette depth PNG offers
         // is 4.
         return make(64, 64, 2, 8, [](auto x, auto y, int c) { return ((x / 8 + y / 8) % 5) * 50 + c * 3; });
     }, 3, 4},
    {"RGB 8-bit with key colour", [] {
         PngLayout s = make(64, 48, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); });
         // The key repeats the first pixel's colour, with each 8-bit sample written as two bytes
         // whose high one is zero.
         s.transparency = {0, s.rows[0], 0, s.rows[1], 0, s.rows[2]};
         return s;
     }, 2, 8},
    {"grey+alpha 8-bit", [] {
         return make(60, 40, 4, 8, [](auto x, auto y, int c) { return c == 0 ? photo(x, y, 0, 255) : (x * 4) % 256; });
     }, 4, 8},
    {"grey+alpha 16-bit", [] {
         // Alpha steps by 1500 up to 39 * 1500 = 58500. Its high and low bytes differ, so the
         // image cannot drop to 8 bits.
         return make(40, 30, 4, 16, [](auto x, auto y, int c) { return c == 0 ? photo(x, y, 0, 65535) : (x * 1500) % 65536; });
     }, 4, 16},
    {"grey+alpha 8-bit opaque", [] {
         // Alpha is 255 throughout, so it carries nothing and the result is plain grey.
         return make(60, 40, 4, 8, [](auto x, auto y, int c) { return c == 0 ? photo(x, y, 0, 255) : 255; });
     }, 0, 8},
    {"RGBA 8-bit cut-out", [] {
         return make(80, 60, 6, 8, [](auto x, auto y, int c) {
             // A disc of radius about 22 around (40, 30). The transparent pixels outside keep
             // their varied photo colours, so no single key colour can replace the alpha channel
             // and the type stays 6.
             const bool inside = (x - 40.0) * (x - 40.0) + (y - 30.0) * (y - 30.0) < 500;
             return c == 3 ? (inside ? 255u : 0u) : photo(x, y, c, 255);
         });
     }, 6, 8},
    {"RGBA 8-bit soft alpha", [] {
         return make(70, 50, 6, 8, [](auto x, auto y, int c) { return c == 3 ? (x * 3 + y) % 256 : photo(x, y, c, 255); });
     }, 6, 8},
    {"RGBA 8-bit opaque", [] {
         return make(70, 50, 6, 8, [](auto x, auto y, int c) { return c == 3 ? 255u : photo(x, y, c, 255); });
     }, 2, 8},
    {"RGBA 8-bit clean transparent background", [] {
         return make(80, 60, 6, 8, [](auto x, auto y, int c) {
             const bool inside = x > 10 && x < 70 && y > 5 && y < 50;
             // Opaque samples lie in 1..255, so black occurs only in the transparent part. It can
             // then act as the key colour, which lets the image become RGB without an alpha
             // channel.
             return inside ? (c == 3 ? 255u : 1 + photo(x, y, c, 254)) : 0u;
         });
     }, 2, 8},
    {"RGBA 16-bit", [] {
         return make(40, 30, 6, 16, [](auto x, auto y, int c) { return c == 3 ? (y * 2000) % 65536 : photo(x, y, c, 65535); });
     }, 6, 16},
    {"RGBA 16-bit opaque", [] {
         return make(40, 30, 6, 16, [](auto x, auto y, int c) { return c == 3 ? 65535u : photo(x, y, c, 65535); });
     }, 2, 16},
    {"interlaced RGB 8-bit", [] {
         PngLayout s = make(77, 53, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); });
         s.interlaced = true;
         return s;
     }, 2, 8},
    {"interlaced grey 2-bit", [] {
         PngLayout s = make(13, 11, 0, 2, [](auto x, auto y, int) { return (x * 3 + y) % 4; });
         s.interlaced = true;
         return s;
     }, 0, 2},
    {"interlaced palette 4-bit", [] {
         PngLayout s = palette_image(19, 17, 4, 16, 16, true);
         s.interlaced = true;
         return s;
     }, 3, -1},
    {"interlaced RGBA 16-bit", [] {
         PngLayout s = make(23, 19, 6, 16, [](auto x, auto y, int c) { return c == 3 ? x * 2000u : photo(x, y, c, 65535); });
         s.interlaced = true;
         return s;
     }, 6, 16},
    {"interlaced 3 x 2, empty passes", [] {
         // At this size the Adam7 passes 2, 3 and 5 hold no pixels, as they start at column 4, row
         // 4 and row 2. The others hold 1, 1, 1 and 3 pixels, six in all.
         PngLayout s = make(3, 2, 2, 8, [](auto x, auto y, int c) { return hash(x, y, c) & 0xFF; });
         s.interlaced = true;
         return s;
     }, -1, -1},
    {"one pixel", [] { return make(1, 1, 6, 16, [](auto, auto, int c) { return 1000u * (c + 1); }); }, -1, -1},
    // Transparency chunks that decoders ignore, clip or mask: the optimised
    // file must show what they show.
    {"palette tRNS before PLTE (ignored)", [] { return palette_image(40, 30, 8, 60, 60, true); }, -1, -1,
     [](auto& f) { move_chunk_before(f, "tRNS", "PLTE"); }, 0},
    {"palette tRNS after IDAT (ignored)", [] { return palette_image(40, 30, 8, 60, 60, true); }, -1, -1,
     [](auto& f) { move_chunk_before(f, "tRNS", "IEND"); }, 0},
    {"grey key after IDAT (ignored)", [] {
         PngLayout s = make(60, 50, 0, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); });
         s.transparency = {0, s.rows[7]};
         return s;
     }, -1, -1, [](auto& f) { move_chunk_before(f, "tRNS", "IEND"); }, 0},
    {"RGB key followed by a suggested palette (cancelled)", [] {
         // The key is valid when written; the PLTE inserted before IDAT lands behind the tRNS and
         // cancels it.
         PngLayout s = make(64, 48, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); });
         s.transparency = {0, s.rows[0], 0, s.rows[1], 0, s.rows[2]};
         return s;
     }, -1, -1, [](auto& f) { prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("PLTE", {1, 2, 3})); }, 0},
    {"palette tRNS longer than the palette (ignored)", [] { return palette_image(40, 30, 8, 20, 20, false); }, -1, -1,
     [](auto& f) { prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("tRNS", std::vector<std::uint8_t>(21, 9))); }, 0},
    {"1-bit palette of 5 entries with a 3-entry tRNS (palette cut to 2, tRNS ignored)",
     [] { return palette_image(33, 21, 1, 2, 2, false); }, -1, -1,
     [](auto& f) {
         // 15 bytes are five RGB entries, but 1-bit indices reach only two. Three alpha values are
         // then more than the palette holds.
         replace_chunk(f, "PLTE", prv::testing::noise(15, 3));
         prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("tRNS", {0, 128, 0}));
     }, 0},
    {"1-bit palette of 5 entries with a 2-entry tRNS (kept)", [] { return palette_image(33, 21, 1, 2, 2, false); }, -1, -1,
     [](auto& f) {
         replace_chunk(f, "PLTE", prv::testing::noise(15, 3));
         // Two alpha values match the shortened palette, so index 0 turns fully transparent and
         // index 1 half so.
         prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("tRNS", {0, 128}));
     }, 1},
    {"invalid tRNS, then a valid one (the valid one counts)", [] { return palette_image(40, 30, 8, 20, 20, false); }, -1, -1,
     [](auto& f) {
         // Both chunks go directly before IDAT, so the order of the calls is their order in the
         // file. 21 alpha values are too many for 20 entries, while the four zeros that follow
         // make entries 0 to 3 transparent.
         prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("tRNS", std::vector<std::uint8_t>(21, 9)));
         prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("tRNS", {0, 0, 0, 0}));
     }, 1},
    {"grey 8-bit key with bits above the depth (masked)", [] { return keyed(0, 8); }, 0, 8, add_key_with_high_bits(0, 8), 1},
    {"grey 2-bit key with bits above the depth (masked)", [] { return keyed(0, 2); }, -1, -1, add_key_with_high_bits(0, 2), 1},
    {"grey 1-bit key with bits above the depth (masked)", [] { return keyed(0, 1); }, -1, -1, add_key_with_high_bits(0, 1), 1},
    {"RGB 8-bit key with bits above the depth (masked)", [] { return keyed(2, 8); }, 2, 8, add_key_with_high_bits(2, 8), 1},
};

TEST(PngOptimiser, PixelsNeverChangeAcrossColourTypes) {
    for (const auto& c : k_round_trips) {
        SCOPED_TRACE(c.name);
        const PngLayout s = c.build();
        auto input = prv::testing::write_with_libpng(s);
        if (c.edit) c.edit(input);
        // The reference is decoded after the edit, so for malformed files the optimiser is held to
        // what libpng shows rather than to what the builder meant.
        const auto before = prv::testing::decode_with_libpng(input);
        ASSERT_EQ(before.error, "");
        if (c.shows_transparency >= 0) {
            bool transparent = false;
            // Decoded pixels are four 16-bit samples with alpha last, hence the start at 3 and the
            // step of 4. Anything below 0xFFFF counts as transparent.
            for (std::size_t i = 3; i < before.samples.size(); i += 4) transparent |= before.samples[i] != 0xFFFF;
            EXPECT_EQ(transparent, c.shows_transparency == 1);
        }
        for (OptimiseLevel level : {OptimiseLevel::light, OptimiseLevel::strong}) {
            for (RowFilter filter : {RowFilter::automatic, RowFilter::adaptive_sum, RowFilter::adaptive_bigrams}) {
                SCOPED_TRACE(deflate_level(level));
                auto out = optimise_png(input, OptimiseOptions{level, filter});
                ASSERT_TRUE(out) << out.error().message;
                const auto after = prv::testing::decode_with_libpng(*out);
                ASSERT_EQ(after.error, "");
                EXPECT_EQ(after.width, before.width);
                EXPECT_EQ(after.height, before.height);
                // The comparison covers all four samples of each pixel, so colour hidden under
                // zero alpha has to survive as well.
                EXPECT_TRUE(after.samples == before.samples);
                EXPECT_LE(out->size(), input.size());
                // Interlacing may be removed but must not be introduced.
                EXPECT_FALSE(prv::testing::file_interlaced(*out) && !s.interlaced);
                // Type and depth are pinned at the light level only; at the strong level the
                // pixels and the file size are what counts.
                if (level == OptimiseLevel::light && c.colour_type >= 0) {
                    EXPECT_EQ(prv::testing::file_colour_type(*out), c.colour_type);
                }
                if (level == OptimiseLevel::light && c.bit_depth >= 0) {
                    EXPECT_EQ(prv::testing::file_bit_depth(*out), c.bit_depth);
                }
            }
        }
    }
}

// Seeded random images of every colour type, depth and interlacing, with
// small alphabets, binary alpha, key colours and partial palettes mixed in.
TEST(PngOptimiser, RandomImagesKeepTheirPixels) {
    // The 15 pairs of colour type and bit depth that PNG allows.
    static const int k_types[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                     {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, the lowest simply alternating, so they
        // are dropped before callers take a remainder. Each call advances the shared state, so
        // adding or removing one changes the images that follow.
        return state >> 8;
    };
    for (int i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        const auto& t = k_types[next() % 15];
        PngLayout s = layout(1 + next() % 40, 1 + next() % 30, t[0], t[1]);
        s.interlaced = next() % 2;
        // The row size depends on the width, type and depth set above, so it can only be asked for
        // now.
        const std::size_t rb = prv::testing::png_row_bytes(s);
        s.rows = prv::testing::noise(rb * s.height, static_cast<std::uint32_t>(i));
        const unsigned mode = next() % 4;
        for (auto& b : s.rows) {
            // Mode 1 leaves each nibble 0 or 1, a small alphabet. Mode 2 turns each byte into 0x00
            // or 0xFF, which makes alpha binary. Mode 0 keeps the raw noise.
            if (mode == 1) b &= 0x11;
            if (mode == 2) b = (b & 1) ? 0xFF : 0x00;
        }
        if (mode == 3 && t[1] == 16) {
            // Copying the high byte over the low one, as in 0x3C3C, gives 16-bit samples that an
            // 8-bit image can hold exactly.
            for (std::size_t k = 1; k < s.rows.size(); k += 2) s.rows[k] = s.rows[k - 1];
        }
        if (t[0] == 3) {
            // Between 1 and 2^depth entries, so the palette is often shorter than its indices
            // could reach.
            const unsigned entries = 1 + next() % (1u << t[1]);
            s.palette = prv::testing::noise(3 * entries, static_cast<std::uint32_t>(i + 1000));
            if (next() % 2) s.transparency = prv::testing::noise(1 + next() % entries, static_cast<std::uint32_t>(i));
            // The noise rows are replaced because they could index past a short palette; the
            // remainder keeps each index valid. Passing i as the channel gives each round its own
            // pattern, and mode 2 uses at most two entries.
            s.rows = pack(s.width, s.height, 1, t[1], [&](std::uint32_t x, std::uint32_t y, int) {
                return hash(x, y, i) % (mode == 2 ? std::min(entries, 2u) : entries);
            });
        } else if (t[0] == 0 && next() % 2) {
            const unsigned v = next() % (1u << t[1]);
            // The key is below 2^depth, split into high and low byte. It need not match a pixel,
            // so unused keys are covered too.
            s.transparency = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        }
        const auto input = prv::testing::write_with_libpng(s);
        const auto before = prv::testing::decode_with_libpng(input);
        ASSERT_EQ(before.error, "");
        for (OptimiseLevel level : {OptimiseLevel::light, OptimiseLevel::strong}) {
            auto out = optimise_png(input, {level});
            ASSERT_TRUE(out) << out.error().message;
            EXPECT_LE(out->size(), input.size());
            EXPECT_TRUE(prv::testing::decode_with_libpng(*out).samples == before.samples);
        }
    }
}

TEST(PngOptimiser, AnOptimisedFileIsNeverMadeLarger) {
    const auto input = prv::testing::write_with_libpng(
        make(120, 90, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); }));
    auto strong = optimise_png(input, {OptimiseLevel::strong});
    ASSERT_TRUE(strong);
    // The light level compresses with less effort than the strong one, so encoding again could
    // give a bigger file. The result must still be no larger than what went in.
    auto again = optimise_png(*strong, {OptimiseLevel::light});
    ASSERT_TRUE(again);
    EXPECT_LE(again->size(), strong->size());
    // Compared with the first input rather than the strong output, so both steps are covered at
    // once.
    EXPECT_TRUE(prv::testing::decode_with_libpng(*again).samples == prv::testing::decode_with_libpng(input).samples);
}

std::vector<std::uint8_t> iccp_chunk_body() {
    // An iCCP body is a name, a zero terminator, the compression method 0 and a zlib stream.
    std::vector<std::uint8_t> body = {'t', 'e', 's', 't', 0, 0};
    // The profile is noise, not real ICC data, so these tests depend on the chunk being present
    // and not on what the profile says.
    const auto profile = prv::testing::noise(300, 3);
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    std::vector<std::uint8_t> z(libdeflate_zlib_compress_bound(c, profile.size()));
    // The buffer starts at the largest possible size and is cut to the length the compressor
    // returns.
    z.resize(libdeflate_zlib_compress(c, profile.data(), profile.size(), z.data(), z.size()));
    libdeflate_free_compressor(c);
    body.insert(body.end(), z.begin(), z.end());
    return body;
}

TEST(PngOptimiser, KeepsDisplayChunksAndDropsTheRest) {
    PngLayout s = make(64, 64, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); });
    // A minimal big-endian TIFF block: the directory starts at offset 8 and has zero entries.
    s.exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    s.text = "a comment that should go";
    s.phys = true;
    auto input = prv::testing::write_with_libpng(s);
    prv::testing::insert_before(input, "IDAT", prv::testing::framed_chunk("tIME", {7, 234, 1, 1, 0, 0, 0}));
    prv::testing::insert_before(input, "IDAT", prv::testing::framed_chunk("gAMA", {0, 0, 177, 143}));
    // The anchor exists only because phys was set above. This position also puts the profile ahead
    // of the image data.
    prv::testing::insert_before(input, "pHYs", prv::testing::framed_chunk("iCCP", iccp_chunk_body()));
    auto out = optimise_png(input);
    ASSERT_TRUE(out) << out.error().message;
    const auto types = prv::testing::chunk_types(*out);
    // gAMA is expected to go in a file that also carries iCCP; the case without a profile is not
    // tested here.
    for (const char* gone : {"eXIf", "tEXt", "tIME", "gAMA"}) {
        SCOPED_TRACE(gone);
        EXPECT_EQ(std::count(types.begin(), types.end(), gone), 0);
    }
    for (const char* kept : {"iCCP", "pHYs"}) {
        SCOPED_TRACE(kept);
        EXPECT_EQ(std::count(types.begin(), types.end(), kept), 1);
    }
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    // A profile has to precede the image data, so being present is not enough and the order is
    // checked too.
    EXPECT_LT(std::find(types.begin(), types.end(), "iCCP") - types.begin(),
              std::find(types.begin(), types.end(), "IDAT") - types.begin());
}

// The optimiser run on a file and on the same file carrying a colour
// profile, for the tests of how a profile limits the reductions.
struct ProfiledRuns {
    std::vector<std::uint8_t> profiled;  // the input with the profile
    Result<std::vector<std::uint8_t>> plain_out;
    Result<std::vector<std::uint8_t>> profiled_out;
};

// Both runs see the same pixels and default options, so a difference in the output type comes from
// the profile. The results are returned unchecked, and callers must assert on both before using
// them.
ProfiledRuns optimise_with_and_without_profile(const PngLayout& s) {
    ProfiledRuns runs;
    const auto plain = prv::testing::write_with_libpng(s);
    runs.profiled = plain;
    prv::testing::insert_before(runs.profiled, "IDAT", prv::testing::framed_chunk("iCCP", iccp_chunk_body()));
    runs.plain_out = optimise_png(plain);
    runs.profiled_out = optimise_png(runs.profiled);
    return runs;
}

TEST(PngOptimiser, ColourProfileKeepsGreyContentInColour) {
    // Grey content with at most 256 levels: a palette keeps the colour
    // profile valid, grey would not.
    const ProfiledRuns runs =
        optimise_with_and_without_profile(make(64, 64, 2, 8, [](auto x, auto y, int) { return photo(x, y, 0, 255); }));
    ASSERT_TRUE(runs.plain_out);
    ASSERT_TRUE(runs.profiled_out);
    // Without a profile the equal channels collapse to grey. With one, both grey types, 0 and 4,
    // are ruled out.
    EXPECT_EQ(prv::testing::file_colour_type(*runs.plain_out), 0);
    EXPECT_NE(prv::testing::file_colour_type(*runs.profiled_out), 0);
    EXPECT_NE(prv::testing::file_colour_type(*runs.profiled_out), 4);
}

TEST(PngOptimiser, ColourProfileKeepsGreyOutOfPalettes) {
    // Ten grey levels that no 4-bit grey holds: a palette would be smaller,
    // but a grey profile is not valid in a colour (palette) image.
    const ProfiledRuns runs = optimise_with_and_without_profile(
        make(64, 64, 0, 8, [](auto x, auto y, int) { return 3 + 7 * (hash(x, y, 0) % 10); }));
    ASSERT_TRUE(runs.plain_out);
    ASSERT_TRUE(runs.profiled_out);
    // The levels are 3, 10, 17 and so on up to 66, while 4-bit grey holds only multiples of 17.
    // Ten palette entries fit 4-bit indices, half the raw size of 8-bit grey, so the plain file
    // turns into a palette image and the profiled one stays grey.
    EXPECT_EQ(prv::testing::file_colour_type(*runs.plain_out), 3);
    EXPECT_EQ(prv::testing::file_colour_type(*runs.profiled_out), 0);
    EXPECT_TRUE(prv::testing::decode_with_libpng(*runs.profiled_out).samples ==
                prv::testing::decode_with_libpng(runs.profiled).samples);
}

TEST(PngOptimiser, AnimationKeepsItsColourType) {
    // Fully opaque, so as a still image it would lose its alpha channel, as the opaque RGBA case
    // in the table does. Animation frames share the one header, so the type has to stay 6.
    PngLayout s = make(32, 24, 6, 8, [](auto x, auto y, int c) { return c == 3 ? 255u : photo(x, y, c, 255); });
    auto input = prv::testing::write_with_libpng(s);
    prv::testing::insert_before(input, "IDAT", prv::testing::framed_chunk("acTL", {0, 0, 0, 1, 0, 0, 0, 0}));
    // The frame control has sequence number 0, size 32 x 24 at offset 0, 0 and a delay of 1/10
    // second. The size must match the image, because IDAT serves as the first frame.
    prv::testing::insert_before(input, "IDAT",
                                prv::testing::framed_chunk("fcTL", {0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 24, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 1, 0, 10, 0, 0}));
    auto out = optimise_png(input);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(prv::testing::file_colour_type(*out), 6);
    const auto types = prv::testing::chunk_types(*out);
    EXPECT_EQ(std::count(types.begin(), types.end(), "acTL"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "fcTL"), 1);
    EXPECT_TRUE(prv::testing::decode_with_libpng(*out).samples == prv::testing::decode_with_libpng(input).samples);
}

TEST(PngOptimiser, DensityPngCarriesPhysAndThePixels) {
    Image image(40, 30, 4, SampleType::u8);
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            std::uint8_t* p = image.row<std::uint8_t>(y) + x * 4;
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(photo(x, y, c, 255));
            // The left ten columns are fully transparent but keep their photo colours, which the
            // loop at the end compares as well.
            p[3] = x < 10 ? 0 : 255;
        }
    }
    auto out = encode_png_with_density(image, 300, OptimiseLevel::light);
    ASSERT_TRUE(out) << out.error().message;
    const auto chunks = read_chunks(*out);
    ASSERT_TRUE(chunks);
    auto phys = std::find_if(chunks->begin(), chunks->end(), [](const ChunkView& c) { return c.is("pHYs"); });
    ASSERT_NE(phys, chunks->end());
    // 300 dots per inch are 300 / 0.0254 = 11811.02 per metre, rounded to 11811 = 0x2E23. It is
    // stored for x and y, and the final 1 names the metre as the unit.
    const std::vector<std::uint8_t> expected = {0, 0, 0x2E, 0x23, 0, 0, 0x2E, 0x23, 1};  // 11811 per metre
    EXPECT_EQ(std::vector<std::uint8_t>(phys->data.begin(), phys->data.end()), expected);
    const auto decoded = prv::testing::decode_with_libpng(*out);
    ASSERT_EQ(decoded.error, "");
    for (std::uint32_t y = 0; y < 30; ++y) {
        for (std::uint32_t x = 0; x < 40; ++x) {
            for (int c = 0; c < 4; ++c) {
                // The decoder widens 8-bit samples to 16 bits, where v becomes v * 257 and 255
                // becomes 65535.
                ASSERT_EQ(decoded.samples[(y * 40 + x) * 4 + c], image.row<std::uint8_t>(y)[x * 4 + c] * 257);
            }
        }
    }
}

// --- hostile input -----------------------------------------------------

std::vector<std::uint8_t> small_png() {
    return prv::testing::write_with_libpng(make(40, 30, 2, 8, [](auto x, auto y, int c) { return photo(x, y, c, 255); }));
}

// Returns the offset of the chunk's length field, so the type is at +4 and the data at +8. The
// search goes byte by byte from behind the 8-byte signature. 0 means not found, as no chunk can
// start there.
std::size_t find_chunk(const std::vector<std::uint8_t>& file, const char* type) {
    for (std::size_t i = 8; i + 8 <= file.size(); ++i) {
        if (std::equal(type, type + 4, file.begin() + static_cast<std::ptrdiff_t>(i) + 4)) return i;
    }
    return 0;
}

// The data length that the chunk starting at `at` declares.
std::uint32_t chunk_length(const std::vector<std::uint8_t>& file, std::size_t at) {
    // The first byte is widened to unsigned before the shift, since moving a value of 128 or more
    // into bit 31 would overflow an int.
    return (std::uint32_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
}

std::vector<std::uint8_t> with_header(std::uint32_t w, std::uint32_t h, int colour_type, int depth) {
    auto file = small_png();
    const std::size_t at = find_chunk(file, "IHDR") + 8;
    for (int i = 0; i < 4; ++i) {
        // Width and height are big-endian: 100000 is 0x000186A0 and is written as 00 01 86 A0.
        file[at + i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        file[at + 4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    file[at + 8] = static_cast<std::uint8_t>(depth);
    file[at + 9] = static_cast<std::uint8_t>(colour_type);
    // Without new checksums the file would fail with a CRC mismatch before the altered header
    // values were looked at.
    prv::testing::fix_crcs(file);
    return file;
}

// A file with the given header whose image data is `raw` compressed.
std::vector<std::uint8_t> with_image_data(std::uint32_t w, std::uint32_t h, int colour_type, int depth,
                                          const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out(k_signature.begin(), k_signature.end());
    // The last three bytes stay zero: standard compression, standard filtering and no interlacing.
    std::vector<std::uint8_t> ihdr(13, 0);
    for (int i = 0; i < 4; ++i) {
        ihdr[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
        ihdr[4 + i] = static_cast<std::uint8_t>(h >> (24 - 8 * i));
    }
    ihdr[8] = static_cast<std::uint8_t>(depth);
    ihdr[9] = static_cast<std::uint8_t>(colour_type);
    auto append = [&](const std::vector<std::uint8_t>& chunk) { out.insert(out.end(), chunk.begin(), chunk.end()); };
    append(prv::testing::framed_chunk("IHDR", ihdr));
    libdeflate_compressor* c = libdeflate_alloc_compressor(9);
    std::vector<std::uint8_t> z(libdeflate_zlib_compress_bound(c, raw.size()));
    // raw is compressed as given, so callers must supply the filter byte that starts each row, and
    // may pass too much or too little data on purpose.
    z.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), z.data(), z.size()));
    libdeflate_free_compressor(c);
    append(prv::testing::framed_chunk("IDAT", z));
    append(prv::testing::framed_chunk("IEND", {}));
    return out;
}

struct Hostile {
    const char* name;
    std::function<std::vector<std::uint8_t>()> build;
    const char* error;  // a part of the expected text
};

// The header cases reach one limit each. 20,000 x 20,000 passes the side limit but has 400 million
// pixels. 10,000 x 10,000 sits exactly at the pixel limit, so only the memory limit stops it:
// 16-bit RGBA needs 8 bytes a pixel, 800 million bytes. The 50 million zeros compress to a tiny
// chunk, while the header calls for 100 * 101 = 10,100 bytes.
const Hostile k_hostile[] = {
    {"empty", [] { return std::vector<std::uint8_t>{}; }, "Not a PNG file"},
    {"JPEG bytes", [] { return std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}; },
     "Not a PNG file"},
    {"signature only", [] { return std::vector<std::uint8_t>(k_signature.begin(), k_signature.end()); },
     "Truncated PNG chunk"},
    {"bad CRC", [] {
         auto f = small_png();
         // Flips bits in the third data byte and leaves the stored checksum alone.
         f[find_chunk(f, "IDAT") + 10] ^= 0x55;
         return f;
     }, "CRC mismatch in PNG chunk IDAT"},
    {"truncated IDAT chunk", [] {
         auto f = small_png();
         f.resize(find_chunk(f, "IDAT") + 30);
         return f;
     }, "Truncated PNG chunk"},
    {"truncated image data", [] {
         auto f = small_png();
         const std::size_t at = find_chunk(f, "IDAT");
         const std::uint32_t len = chunk_length(f, at);
         std::vector<std::uint8_t> half(f.begin() + static_cast<std::ptrdiff_t>(at) + 8,
                                        f.begin() + static_cast<std::ptrdiff_t>(at) + 8 + len / 2);
         std::vector<std::uint8_t> out(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(at));
         // The halved data gets a fresh frame with a matching length and checksum, so the chunk
         // reader accepts it and the failure comes from the image data itself.
         const auto idat = prv::testing::framed_chunk("IDAT", half);
         const auto iend = prv::testing::framed_chunk("IEND", {});
         out.insert(out.end(), idat.begin(), idat.end());
         out.insert(out.end(), iend.begin(), iend.end());
         return out;
     }, "PNG image data"},
    {"image data too short for its rows", [] { return with_image_data(40, 30, 2, 8, std::vector<std::uint8_t>(100, 0)); },
     "Truncated PNG image data"},
    {"IHDR claiming 100,000 x 100,000", [] { return with_header(100000, 100000, 2, 8); },
     "Image dimensions too large: 100000\u00d7100000 exceeds the 32768 pixel limit."},
    {"IHDR claiming 20,000 x 20,000", [] { return with_header(20000, 20000, 2, 8); },
     "Image too large: 400 million pixels exceeds the 100 million pixel limit."},
    {"IHDR claiming 16-bit RGBA over 512 MiB", [] { return with_header(10000, 10000, 6, 16); }, "memory limit"},
    {"zero width", [] { return with_header(0, 30, 2, 8); }, "Invalid PNG header"},
    {"bit depth not allowed", [] { return with_header(40, 30, 2, 4); }, "Invalid PNG header"},
    {"zlib bomb in a small image", [] { return with_image_data(100, 100, 0, 8, std::vector<std::uint8_t>(50'000'000, 0)); },
     "larger than its header declares"},
    {"tiny data declaring 10,000 x 10,000", [] {
         // The header calls for 10,000 * 10,001 bytes, about 100 million, but only 1000 are
         // supplied.
         auto f = with_image_data(10000, 10000, 0, 8, std::vector<std::uint8_t>(1000, 0));
         return f;
     }, "Truncated PNG image data"},
    {"bad row filter", [] {
         std::vector<std::uint8_t> raw(30 * (1 + 40 * 3), 0);
         // PNG defines row filters 0 to 4. The data has its full length, 30 rows of 121 bytes, so
         // the filter is the only thing wrong.
         raw[0] = 9;
         return with_image_data(40, 30, 2, 8, raw);
     }, "Invalid PNG row filter"},
    {"palette without PLTE", [] {
         return with_image_data(8, 8, 3, 8, std::vector<std::uint8_t>(8 * 9, 0));
     }, "Missing PLTE chunk"},
    {"no image data", [] {
         auto f = small_png();
         const std::size_t at = find_chunk(f, "IDAT");
         const std::uint32_t len = chunk_length(f, at);
         // Removes the whole chunk: its data plus 12 bytes for length, type and checksum.
         f.erase(f.begin() + static_cast<std::ptrdiff_t>(at), f.begin() + static_cast<std::ptrdiff_t>(at + 12 + len));
         return f;
     }, "Missing PNG image data"},
    {"unknown critical chunk", [] {
         auto f = small_png();
         // An upper-case first letter marks a chunk as critical, so a reader that does not know it
         // must refuse the file instead of skipping it.
         prv::testing::insert_before(f, "IDAT", prv::testing::framed_chunk("ZZZZ", {1, 2, 3}));
         return f;
     }, "Unsupported critical PNG chunk ZZZZ"},
    {"no IEND", [] {
         auto f = small_png();
         // IEND has no data, so its whole chunk is the last 12 bytes.
         f.erase(f.end() - 12, f.end());
         return f;
     }, "Missing IEND chunk"},
    {"chunk length over 2^31", [] {
         auto f = small_png();
         // Sets the top bit of the length, which PNG limits to 2^31 - 1. The length has to be
         // judged before it is compared with the file size, or the error would speak of
         // truncation.
         f[find_chunk(f, "IDAT")] = 0x80;
         return f;
     }, "PNG chunk too long"},
};

TEST(PngOptimiser, HostileInputFailsCleanly) {
    for (const auto& c : k_hostile) {
        SCOPED_TRACE(c.name);
        const auto input = c.build();
        for (OptimiseLevel level : {OptimiseLevel::light, OptimiseLevel::strong}) {
            auto out = optimise_png(input, {level});
            ASSERT_FALSE(out);
            // Only a part of the message is matched, so its wording can grow around the expected
            // text. The whole message is printed when the match fails.
            EXPECT_NE(out.error().message.find(c.error), std::string::npos) << out.error().message;
        }
    }
}

TEST(PngOptimiser, LevelsFollowTheTier) {
    // Low and mid share the light level, so only the high tier pays for the slower compression.
    // The deflate levels 5 and 10 belong to libdeflate's scale, which ends at 12.
    EXPECT_EQ(level_for_tier(runtime::HardwareTier::low), OptimiseLevel::light);
    EXPECT_EQ(level_for_tier(runtime::HardwareTier::mid), OptimiseLevel::light);
    EXPECT_EQ(level_for_tier(runtime::HardwareTier::high), OptimiseLevel::strong);
    EXPECT_EQ(deflate_level(OptimiseLevel::light), 5);
    EXPECT_EQ(deflate_level(OptimiseLevel::strong), 10);
}

}  // namespace
}  // namespace prv::imaging::png
