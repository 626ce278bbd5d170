/*
 * Builds small JPEG, WebP, PNG, TIFF and BMP files in memory and checks how colour profiles are
 * read from them, written into WebP and matched to channel counts. Helpers at the top assemble raw
 * segments and chunks; most tests then walk a table of named cases, with SCOPED_TRACE adding the
 * case name to a failure message. Injection runs through a wrapper that captures stderr, since a
 * refusal shows up as a warning plus unchanged bytes. The last test feeds cut and corrupted files
 * through the same functions.
 */
#include "imaging/icc_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "image_fixtures.h"
#include "imaging/lossy_compressor.h"
#include "imaging/png_test_support.h"
#include "imaging/reference_decoder.h"

using namespace std::string_view_literals;

namespace prv::imaging {
namespace {

using namespace fixtures;

// The data follows a 14-byte preamble: the 12-byte identifier, then the segment's place in the
// sequence and the total. The explicit length of 12 keeps the closing NUL, which a plain literal
// conversion would drop.
Bytes icc_segment(std::uint8_t sequence, std::uint8_t count, std::string_view data) {
    return jpeg_segment(0xE2, cat({bytes(std::string_view("ICC_PROFILE\0", 12)), {sequence, count}, bytes(data)}));
}

const Bytes k_soi = {0xFF, 0xD8};
const Bytes k_app0 = jpeg_segment(0xE0, cat({bytes(std::string_view("JFIF\0", 5)), {1, 1, 0, 0, 1, 0, 1, 0, 0}}));
// No frame header or tables come before this scan, so the files built with it suit code that walks
// markers, not a decoder.
const Bytes k_sos = cat({jpeg_segment(0xDA, {1, 1, 0, 0, 63, 0}), {0x12, 0x34, 0x56}, {0xFF, 0xD9}});

// Ten bytes: the flags, three reserved zeros, then width and height as 24-bit little-endian
// numbers. In the flags, 0x20 announces a profile and 0x10 alpha, so 0x30 is both.
Bytes vp8x_payload(std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
    // WebP stores each side less one: 640 becomes 639, written 7F 02 00, and 70000 becomes 69999,
    // written 6F 11 01. A side of 0 would wrap round, so callers pass at least 1.
    const std::uint32_t w = width - 1, h = height - 1;
    return {flags,
            0,
            0,
            0,
            static_cast<std::uint8_t>(w),
            static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(w >> 16),
            static_cast<std::uint8_t>(h),
            static_cast<std::uint8_t>(h >> 8),
            static_cast<std::uint8_t>(h >> 16)};
}

// Five payload bytes make an odd chunk, so it ends in a pad byte and takes 14 bytes in all. The
// payload is filler, not a picture.
const Bytes k_vp8 = riff_chunk("VP8 ", {0x10, 0x20, 0x30, 0x40, 0x50});
const Bytes k_vp8l = riff_chunk("VP8L", {0x2F, 1, 2, 3});
const Bytes k_alph = riff_chunk("ALPH", {0x00, 0xAA, 0xBB});

// JPEG segments are joined by sequence number, with file order kept among equals: x, y, z numbered
// 1, 0, 1 come out as y, x, z. A segment without data gives a present but empty profile, which is
// not the same as none. The total in the preamble is not enforced, as one segment of two still
// yields AA.
TEST(ExtractIccProfile, ReadsJpegAndWebpContainers) {
    // Several cases sit just off a limit. A 13-byte payload is one short of the preamble, and the
    // segment past the end claims 254 payload bytes where 17 follow. The chunk after XYZW is found
    // only if the skip counts its pad byte. The RIFF size bounds the search: 4 covers just the
    // WEBP tag, while 1000 on a shorter file still lets a complete chunk be read.
    static const struct {
        const char* name;
        Bytes source;
        bool found;
        Bytes profile;
    } cases[] = {
        {"three segments stored 2, 1, 3",
         cat({k_soi, k_app0, icc_segment(2, 3, "BB"), icc_segment(1, 3, "AA"), icc_segment(3, 3, "CC"), k_sos}),
         true,
         bytes("AABBCC")},
        {"equal sequence numbers keep file order",
         cat({k_soi, icc_segment(1, 2, "x"), icc_segment(0, 2, "y"), icc_segment(1, 2, "z"), k_sos}), true,
         bytes("yxz")},
        {"empty segment gives an empty profile", cat({k_soi, icc_segment(1, 1, ""), k_sos}), true, {}},
        {"segment after start of scan is not read",
         cat({k_soi, k_app0, jpeg_segment(0xDA, {1, 1, 0, 0, 63, 0}), icc_segment(1, 1, "late"), {0xFF, 0xD9}}), false,
         {}},
        {"segment too short for the header",
         cat({k_soi, jpeg_segment(0xE2, bytes(std::string_view("ICC_PROFILE\0\1", 13))), k_sos}), false, {}},
        {"segment running past the end is not collected",
         cat({k_soi, {0xFF, 0xE2, 0x01, 0x00}, bytes(std::string_view("ICC_PROFILE\0\1\1abc", 17))}), false, {}},
        {"other APP2 segments are skipped", cat({k_soi, jpeg_segment(0xE2, bytes("MPF\0rest-of-it"sv)), k_sos}), false,
         {}},
        {"no profile in a plain JPEG", cat({k_soi, k_app0, k_sos}), false, {}},
        {"fill bytes before the profile segment", cat({k_soi, k_app0, {0xFF, 0xFF}, icc_segment(1, 1, "AA"), k_sos}), true,
         bytes("AA")},
        {"fill bytes before the first segment", cat({k_soi, {0xFF, 0xFF, 0xFF}, icc_segment(1, 1, "AA"), k_sos}), true,
         bytes("AA")},
        {"a standalone marker between segments", cat({k_soi, {0xFF, 0xD0}, icc_segment(1, 1, "AA"), k_sos}), true,
         bytes("AA")},
        {"segments read up to a damaged one", cat({k_soi, icc_segment(1, 2, "AA"), {0x00, 0x00}, icc_segment(2, 2, "BB")}),
         true, bytes("AA")},
        {"webp ICCP after another chunk", webp_riff({riff_chunk("VP8X", vp8x_payload(0x20, 4, 4)), riff_chunk("ICCP", bytes("prof")),
                                                k_vp8}),
         true, bytes("prof")},
        {"webp first ICCP after an odd chunk",
         webp_riff({riff_chunk("XYZW", {1, 2, 3}), riff_chunk("ICCP", bytes("odd")), riff_chunk("ICCP", bytes("second"))}), true,
         bytes("odd")},
        {"webp ICCP claiming more than remains",
         cat({bytes("RIFF"), le32(100), bytes("WEBP"), bytes("ICCP"), le32(50), bytes("short")}), false, {}},
        {"webp without ICCP", webp_riff({k_vp8}), false, {}},
        {"webp ICCP after the RIFF end is not the file's", cat({webp_riff({k_vp8}), riff_chunk("ICCP", bytes("trailing"))}),
         false, {}},
        {"webp cut short after its ICCP chunk",
         cat({bytes("RIFF"), le32(1000), bytes("WEBP"), riff_chunk("ICCP", bytes("prof")), bytes("VP8 ")}), true,
         bytes("prof")},
        {"webp whose RIFF size ends before its first chunk",
         cat({bytes("RIFF"), le32(4), bytes("WEBP"), riff_chunk("ICCP", bytes("prof")), k_vp8}), false, {}},
        {"too short to be a JPEG", {0xFF, 0xD8, 0xFF, 0xE2, 0x00}, false, {}},
        {"not an image", bytes("GIF89a........................"), false, {}},
        {"empty", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto profile = extract_icc_profile(c.source);
        // ASSERT rather than EXPECT, because the dereference below needs a value. A mismatch ends
        // the whole test, not just this case.
        ASSERT_EQ(profile.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*profile, c.profile);
        }
    }
}

struct Injected {
    Bytes bytes;
    std::string err;
};

// CaptureStderr and GetCapturedStderr must pair up, as googletest allows one capture of a stream
// at a time. The result is held in a local so that the text is fetched once the call is over.
Injected inject(const Bytes& webp, const Bytes& profile, std::uint32_t width, std::uint32_t height) {
    ::testing::internal::CaptureStderr();
    Bytes out = inject_icc_profile(webp, profile, width, height);
    return {std::move(out), ::testing::internal::GetCapturedStderr()};
}

// A simple file gains an extended header built from the passed width and height. A file that
// already has one keeps its own size, so 9 by 8 stays although 1 by 1 is passed, and its flags go
// from 0x10 to 0x30. An empty profile still produces a chunk, with length 0.
TEST(InjectIccProfile, WritesTheProfileAfterTheExtendedHeader) {
    static const struct {
        const char* name;
        Bytes webp;
        Bytes profile;
        std::uint32_t width, height;
        Bytes expected;
    } cases[] = {
        {"simple lossy, odd profile", webp_riff({k_vp8}), bytes("abc"), 640, 480,
         webp_riff({riff_chunk("VP8X", vp8x_payload(0x20, 640, 480)), riff_chunk("ICCP", bytes("abc")), k_vp8})},
        {"simple lossless, even profile", webp_riff({k_vp8l}), bytes("abcd"), 1, 70000,
         webp_riff({riff_chunk("VP8X", vp8x_payload(0x20, 1, 70000)), riff_chunk("ICCP", bytes("abcd")), k_vp8l})},
        {"empty profile", webp_riff({k_vp8}), {}, 2, 3,
         webp_riff({riff_chunk("VP8X", vp8x_payload(0x20, 2, 3)), riff_chunk("ICCP", {}), k_vp8})},
        {"extended with alpha", webp_riff({riff_chunk("VP8X", vp8x_payload(0x10, 9, 8)), k_alph, k_vp8}), bytes("icc"), 1, 1,
         webp_riff({riff_chunk("VP8X", vp8x_payload(0x30, 9, 8)), riff_chunk("ICCP", bytes("icc")), k_alph, k_vp8})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Injected out = inject(c.webp, c.profile, c.width, c.height);
        EXPECT_EQ(out.err, "");
        EXPECT_EQ(out.bytes, c.expected);
        ASSERT_GE(out.bytes.size(), 8u);
        // The top byte is widened to unsigned before its shift; as an int, a value of 128 or more
        // would reach the sign bit.
        const std::uint32_t riff_size =
            out.bytes[4] | out.bytes[5] << 8 | out.bytes[6] << 16 | static_cast<std::uint32_t>(out.bytes[7]) << 24;
        EXPECT_EQ(riff_size, out.bytes.size() - 8);
    }
}

TEST(InjectIccProfile, OddProfileIsPaddedWithOneZero) {
    const Injected out = inject(webp_riff({k_vp8}), bytes("xyz"), 4, 4);
    // header 12 + VP8X 18 + ICCP header 8 + profile 3 + pad 1, then VP8.
    ASSERT_GE(out.bytes.size(), 42u);
    // The RIFF header and the whole VP8X chunk fill the first 30 bytes, so the three profile bytes
    // sit at 38 to 40.
    EXPECT_EQ(Bytes(out.bytes.begin() + 30, out.bytes.begin() + 34), bytes("ICCP"));
    // Without this pad byte the next chunk would start at an odd offset, where a RIFF reader does
    // not look.
    EXPECT_EQ(out.bytes[41], 0);
    EXPECT_EQ(Bytes(out.bytes.begin() + 42, out.bytes.begin() + 46), bytes("VP8 "));
}

// A refusal prints one warning, compared in full with its newline, and hands back the input
// unaltered.
TEST(InjectIccProfile, WarnsAndPassesBytesItCannotExtend) {
    // Eleven bytes is one short of the RIFF header, and nineteen one short of that plus a chunk
    // header. The VP8X cases fail because 10 claimed bytes have only 4 behind them, and because a
    // length of 0 leaves no flags to update. A file that opens with ALPH is refused too;
    // ensure_vp8x_for_alpha gives such a file the header that injection needs.
    static const struct {
        const char* name;
        Bytes webp;
        const char* warning;
    } cases[] = {
        {"empty", {}, "Warning: invalid WebP RIFF header, cannot inject ICC\n"},
        {"eleven bytes", bytes("RIFF\4\0\0\0WEB"sv), "Warning: invalid WebP RIFF header, cannot inject ICC\n"},
        {"not webp", bytes("RIFF\x20\0\0\0WAVEfmt 0000000000000000"sv),
         "Warning: invalid WebP RIFF header, cannot inject ICC\n"},
        {"header only", bytes("RIFF\4\0\0\0WEBP"sv), "Warning: truncated WebP, cannot inject ICC\n"},
        {"nineteen bytes", bytes("RIFF\x0b\0\0\0WEBPVP8 \1\0\0"sv), "Warning: truncated WebP, cannot inject ICC\n"},
        {"VP8X claiming more than remains", cat({bytes("RIFF"), le32(20), bytes("WEBPVP8X"), le32(10), {0, 0, 0, 0}}),
         "Warning: truncated VP8X chunk, cannot inject ICC\n"},
        {"VP8X without a flags byte", cat({bytes("RIFF"), le32(12), bytes("WEBPVP8X"), le32(0)}),
         "Warning: truncated VP8X chunk, cannot inject ICC\n"},
        {"ALPH first", webp_riff({k_alph, k_vp8}), "Warning: unknown WebP chunk type, cannot inject ICC\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Injected out = inject(c.webp, bytes("profile"), 10, 10);
        EXPECT_EQ(out.err, c.warning);
        EXPECT_EQ(out.bytes, c.webp);
    }
}

// The passed 300 by 200 shows up only in a header that is added; an existing one keeps its 3 by 2.
// Fifteen bytes end one short of a full first chunk tag, so that input goes through unchanged.
TEST(EnsureVp8xForAlpha, AddsTheExtendedHeaderOnlyBeforeBareAlpha) {
    static const struct {
        const char* name;
        Bytes webp;
        Bytes expected;
    } cases[] = {
        {"bare alpha", webp_riff({k_alph, k_vp8}), webp_riff({riff_chunk("VP8X", vp8x_payload(0x10, 300, 200)), k_alph, k_vp8})},
        {"already extended", webp_riff({riff_chunk("VP8X", vp8x_payload(0x10, 3, 2)), k_alph, k_vp8}),
         webp_riff({riff_chunk("VP8X", vp8x_payload(0x10, 3, 2)), k_alph, k_vp8})},
        {"simple lossy", webp_riff({k_vp8}), webp_riff({k_vp8})},
        {"fifteen bytes", bytes("RIFF\7\0\0\0WEBPALP"sv), bytes("RIFF\7\0\0\0WEBPALP"sv)},
        {"not webp", bytes("RIFF\0\0\0\0WAVEALPH"sv), bytes("RIFF\0\0\0\0WAVEALPH"sv)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ensure_vp8x_for_alpha(c.webp, 300, 200), c.expected);
    }
    // The added chunk is 8 bytes of header plus 10 of payload.
    EXPECT_EQ(ensure_vp8x_for_alpha(webp_riff({k_alph, k_vp8}), 300, 200).size(), webp_riff({k_alph, k_vp8}).size() + 18);
}

// The profile comes out of every container a photo reaches us in, and is
// the one an independent reader finds there.
TEST(ExtractIccProfile, ReadsEveryContainerLikeImageMagick) {
    const Image rgb = gradient(24, 16, 3, SampleType::u8);
    const Bytes profile = icc_profile("RGB ");
    const Bytes grey_profile = icc_profile("GRAY", 300, 2);
    // Qualified, because the fixtures have an encode_jpeg of their own with other parameters.
    auto jpeg = imaging::encode_jpeg(rgb, {.quality = 90, .icc_profile = profile});
    ASSERT_TRUE(jpeg.has_value());
    const Bytes webp = encode_webp(rgb);
    static const char* const names[] = {"jpeg", "png", "grey png", "webp", "tiff", "bmp"};
    // Same order as the names above. The WebP entry gets its profile from inject_icc_profile, so
    // it also checks injection against the outside reader.
    const Bytes files[] = {
        *jpeg,
        encode_png(rgb, {.icc_profile = profile}),
        encode_png(convert(rgb, 1, SampleType::u8), {.icc_profile = grey_profile}),
        inject_icc_profile(webp, profile, 24, 16),
        encode_tiff(rgb, {.icc_profile = profile}),
        encode_bmp(rgb, {.header = 124, .icc_profile = profile}),
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        SCOPED_TRACE(names[i]);
        const Bytes& expected = std::string_view(names[i]) == "grey png" ? grey_profile : profile;
        // The reference comes first and does not stop the test, so a failure here points at the
        // file and one below at the extractor.
        EXPECT_EQ(testing::icc_profile_with_imagemagick(files[i]), expected);
        const auto found = extract_icc_profile(files[i]);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, expected);
    }
}

// A PNG's profile is taken the way PNG decoders take it; anything else
// gives no profile rather than a wrong one.
TEST(ExtractIccProfile, PngProfileRules) {
    const Image rgb = gradient(8, 8, 3, SampleType::u8);
    const Bytes profile = icc_profile("RGB ");
    const Bytes plain = encode_png(rgb);
    auto with_chunk = [&](const Bytes& body, const char* before) {
        Bytes f = plain;
        prv::testing::insert_before(f, before, prv::testing::framed_chunk("iCCP", body));
        return f;
    };
    // The text holds the profile name, its NUL and the compression method byte, in that order.
    // Method 0 is deflate, the only one PNG defines.
    auto body = [](std::string_view name_and_method, const Bytes& stream) {
        return cat({bytes(name_and_method), stream});
    };
    const Bytes stream = prv::testing::zlib_stream(profile);
    // The first letter of the profile's name changed under its old CRC (the
    // chunk follows the signature and IHDR).
    Bytes bad_crc = with_chunk(body("ICC\0\0"sv, stream), "IDAT");
    // Guards the fixed offset below, which holds only while the profile chunk comes directly after
    // IHDR.
    ASSERT_EQ(prv::testing::chunk_types(bad_crc).at(1), "iCCP");
    bad_crc[8 + 25 + 8] ^= 1;
    // Larger inflated than any profile a JPEG could carry (16 MiB).
    const Bytes huge = prv::testing::zlib_stream(Bytes((16u << 20) + 4, 0));
    static const struct {
        const char* name;
        Bytes file;
        bool found;
    } cases[] = {
        {"before the image data", with_chunk(body("ICC\0\0"sv, stream), "IDAT"), true},
        {"after the image data", with_chunk(body("ICC\0\0"sv, stream), "IEND"), false},
        {"damaged CRC", bad_crc, false},
        {"no name", with_chunk(body("\0\0"sv, stream), "IDAT"), false},
        {"unknown compression method", with_chunk(body("ICC\0\1"sv, stream), "IDAT"), false},
        {"stream that is not zlib", with_chunk(body("ICC\0\0"sv, bytes("not zlib")), "IDAT"), false},
        {"inflates past 16 MiB", with_chunk(body("ICC\0\0"sv, huge), "IDAT"), false},
        {"no profile", plain, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = extract_icc_profile(c.file);
        ASSERT_EQ(found.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*found, profile);
        }
    }
}

// Only a profile a version 5 header embeds is taken; a linked one names a
// file, which is never opened.
TEST(ExtractIccProfile, BmpProfileRules) {
    const Image rgb = gradient(5, 3, 3, SampleType::u8);
    const Bytes profile = icc_profile("RGB ");
    const Bytes embedded = encode_bmp(rgb, {.header = 124, .icc_profile = profile});
    // Overwrites four little-endian bytes in a copy of the good file. Callers give the position as
    // 14, the file header, plus the place within the info header.
    const auto with_le32 = [&](std::size_t at, std::uint32_t value) {
        Bytes file = embedded;
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return file;
    };
    // Info header bytes 56, 112 and 116 hold the colour space type, the profile's offset and its
    // size. The profile ends the file, so a size one too large already runs past it. With offset
    // 0xFFFFFFF0, a bounds check that added the sizes in 32 bits would wrap to a small number. The
    // cut at 100 falls short of the 138 bytes both headers take.
    const struct {
        const char* name;
        Bytes file;
        bool found;
    } cases[] = {
        {"embedded", embedded, true},
        {"linked", with_le32(14 + 56, 0x4C494E4B), false},
        {"profile running past the end", with_le32(14 + 116, static_cast<std::uint32_t>(profile.size() + 1)), false},
        {"offset past the end", with_le32(14 + 112, 0xFFFFFFF0), false},
        {"empty profile", with_le32(14 + 116, 0), false},
        {"version 4 header", encode_bmp(rgb, {.header = 108}), false},
        {"cut inside the header", Bytes(embedded.begin(), embedded.begin() + 100), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = extract_icc_profile(c.file);
        ASSERT_EQ(found.has_value(), c.found);
        if (c.found) {
            EXPECT_EQ(*found, profile);
        }
    }
}

// One and two channels count as grey, three and four as colour, so alpha makes no difference.
// Bytes not recognised as a profile are let through, even for grey.
TEST(IccProfileFits, GreyProfilesFitGreyAndRgbProfilesFitColour) {
    static const struct {
        const char* name;
        Bytes profile;
        int channels;
        bool fits;
    } cases[] = {
        {"rgb on rgb", icc_profile("RGB "), 3, true},
        {"rgb on rgba", icc_profile("RGB "), 4, true},
        {"rgb on grey", icc_profile("RGB "), 1, false},
        {"grey on grey+alpha", icc_profile("GRAY"), 2, true},
        {"grey on rgb", icc_profile("GRAY"), 3, false},
        {"cmyk on rgb", icc_profile("CMYK"), 3, false},
        {"unrecognised bytes", bytes("not a profile"), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icc_profile_fits(c.profile, c.channels), c.fits);
    }
}

TEST(IccProfileFitsRgb, RefusesOnlyRecognisedNonRgbProfiles) {
    // Puts the colour space at byte 16 and the signature at 36. The loop bounds allow a header cut
    // anywhere: at size 39 only "acs" is written, so the signature is incomplete and the CMYK mark
    // no longer leads to a refusal.
    const auto profile = [](std::string_view space, std::string_view signature, std::size_t size) {
        Bytes p(size, 0);
        for (std::size_t i = 0; i < 4 && 16 + i < size; ++i) p[16 + i] = static_cast<std::uint8_t>(space[i]);
        for (std::size_t i = 0; i < 4 && 36 + i < size; ++i) p[36 + i] = static_cast<std::uint8_t>(signature[i]);
        return p;
    };
    static const struct {
        const char* name;
        Bytes bytes;
        bool fits;
    } cases[] = {
        {"rgb profile", profile("RGB ", "acsp", 128), true},
        {"grey profile", profile("GRAY", "acsp", 128), false},
        {"cmyk profile", profile("CMYK", "acsp", 128), false},
        {"no signature", profile("CMYK", "xxxx", 128), true},
        {"too short for a header", profile("CMYK", "acsp", 39), true},
        {"empty", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(icc_profile_fits_rgb(c.bytes), c.fits);
    }
}

// Most results are discarded, since the point is that the calls return on damaged input without a
// crash, or a report when run under a sanitizer.
TEST(IccProfile, SurvivesEveryTruncationAndLyingLength) {
    const Bytes samples[] = {
        cat({k_soi, k_app0, icc_segment(2, 3, "BB"), icc_segment(1, 3, "AA"), k_sos}),
        webp_riff({riff_chunk("VP8X", vp8x_payload(0x30, 9, 8)), riff_chunk("ICCP", bytes("icc")), k_alph, k_vp8}),
        webp_riff({k_alph, k_vp8}),
    };
    const Bytes profile = bytes("xyz");
    for (const Bytes& sample : samples) {
        for (std::size_t length = 0; length <= sample.size(); ++length) {
            const Bytes cut(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(length));
            (void)extract_icc_profile(cut);
            (void)ensure_vp8x_for_alpha(cut, 3, 3);
            const Injected out = inject(cut, profile, 3, 3);
            // A cut file may still be long enough to take a profile, so the bytes are compared
            // only when a warning came out.
            if (!out.err.empty()) {
                EXPECT_EQ(out.bytes, cut);
            }
        }
        // Each byte in turn becomes 0xFF, which reaches tags, flags and length fields alike. In
        // the high byte of a length it claims far more than the file holds.
        for (std::size_t at = 0; at < sample.size(); ++at) {
            Bytes lying = sample;
            lying[at] = 0xFF;
            (void)extract_icc_profile(lying);
            (void)inject(lying, profile, 3, 3);
        }
    }
}

}  // namespace
}  // namespace prv::imaging
