// The picture a resized working copy leaves in memory: exactly what
// decoding the file gives, taken by the encoders in its place while the
// file carries its stamp, and never once the file has changed.

#include "imaging/sized_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/decode.h"
#include "imaging/icc_profile.h"
#include "imaging/image_fixtures.h"
#include "imaging/lossy_compressor.h"
#include "imaging/sizing.h"
#include "imaging/webp_compressor.h"
#include "support/temp_dir.h"

namespace prv::imaging {
namespace {

namespace fs = std::filesystem;
using fixtures::Bytes;

// A working copy of `image` larger than a 40 x 40 box, resized to fit it.
SizedPicture resized_copy(const fs::path& path, const Image& image, const Bytes& profile = {}) {
    // The photo goes through a real file: it is written as PNG, sized from that file, and the
    // result is written back over it. A caller therefore gets both the resized file at `path` and
    // the picture held in memory.
    fixtures::PngOptions options;
    options.icc_profile = profile;
    fixtures::write_file(path, fixtures::encode_png(image, options));
    auto sized = size_working_copy(path, fixtures::sizing_options(SizingMode::fit, 40, 40));
    EXPECT_TRUE(sized.has_value() && sized->has_value());
    // The expectation above only records a failure, so this guard is what stops an empty result
    // from being dereferenced; the caller then gets a default picture.
    if (!sized || !*sized) return {};
    // This must come before the picture is moved out, because callers compare its stamp with that
    // of the file as rewritten here.
    EXPECT_TRUE(write_working_copy(path, **sized).has_value());
    return std::move(**sized);
}

// Each channel count from 1 to 4 is tried at both 8 and 16 bits, with grey profiles only on the 1
// and 2 channel photos and RGB ones only on 3 and 4.
TEST(SizedPicture, IsWhatDecodingTheRewrittenCopyGives) {
    static const struct {
        int channels;
        SampleType type;
        // ICC colour space signatures are four characters long, hence the trailing blank in "RGB
        // ".
        const char* profile;  // colour space of a profile given with the photo, or none
    } cases[] = {
        {1, SampleType::u8, nullptr},  {1, SampleType::u16, "GRAY"}, {2, SampleType::u8, "GRAY"},
        {2, SampleType::u16, nullptr}, {3, SampleType::u8, "RGB "},  {3, SampleType::u16, nullptr},
        {4, SampleType::u8, "RGB "},   {4, SampleType::u16, "RGB "},
    };
    prv::testing::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(sample_size(c.type) * 8) + " bits, " +
                     (c.profile ? c.profile : "no profile"));
        const fs::path path = dir / "copy.png";
        const Bytes profile = c.profile ? fixtures::icc_profile(c.profile) : Bytes{};
        // For 90 x 60 in a 40 x 40 box the width is the tighter side (40/90 is less than 40/60),
        // so the result is 40 wide.
        SizedPicture picture = resized_copy(path, fixtures::gradient(90, 60, c.channels, c.type), profile);

        const Bytes file = fixtures::read_file(path);
        auto decoded = decode_source(file);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(picture.image.channels(), decoded->image.channels());
        EXPECT_EQ(picture.image.sample_type(), decoded->image.sample_type());
        EXPECT_EQ(picture.image.width(), 40u);
        // No tolerance is allowed: an encoder that takes the picture must see the very samples it
        // would have decoded from the file.
        EXPECT_EQ(fixtures::max_difference(picture.image, decoded->image), 0.0);
        EXPECT_EQ(picture.profile, extract_icc_profile(file));
        EXPECT_EQ(file_stamp(path), picture.stamp);
        // This check stays last because it moves the picture away, leaving nothing for the
        // comparisons above to read.
        EXPECT_NE(current_picture(std::make_shared<SizedPicture>(std::move(picture)), path), nullptr);
    }
}

TEST(SizedPicture, FloatPixelsAreNotOfferedForTheSixteenBitsWritten) {
    prv::testing::TempDir dir;
    const fs::path path = dir / "scan.tif";
    fixtures::write_file(path, fixtures::encode_tiff(fixtures::gradient(90, 60, 3, SampleType::f32)));
    auto sized = size_working_copy(path, fixtures::sizing_options(SizingMode::fit, 40, 40));
    ASSERT_TRUE(sized.has_value());
    ASSERT_TRUE(sized->has_value());
    // Sizing itself keeps the float samples; they are still there until the copy is written.
    EXPECT_EQ((*sized)->image.sample_type(), SampleType::f32);
    ASSERT_TRUE(write_working_copy(path, **sized).has_value());
    // Writing drops the pixels, since the 16-bit file can't hold them exactly and an encoder
    // taking them would give a different result from one reading the file.
    EXPECT_TRUE((*sized)->image.empty());
}

// Each encoder, given a picture that differs from its file: while the file
// carries the picture's stamp the output shows the picture, once the file
// has been written again it shows the file.
TEST(SizedPicture, EncodersTakeItOnlyWhileTheFileCarriesItsStamp) {
    prv::testing::TempDir dir;
    // Input and output have separate folders, so clearing "out" between runs leaves the working
    // copy in place.
    const fs::path path = dir / "input" / "copy.png";
    fs::create_directories(path.parent_path());
    using Encode = std::function<Result<model::CompressionResult>(const std::shared_ptr<SizedPicture>&)>;
    const struct {
        const char* name;
        Encode encode;
    } encoders[] = {
        {"lossless webp",
         [&](const std::shared_ptr<SizedPicture>& sized) {
             return compress_webp_file({.source = path, .output_folder = dir / "out", .lossless = true,
                                        .max_width = 40, .max_height = 40, .sized = sized});
         }},
        {"jpeg",
         [&](const std::shared_ptr<SizedPicture>& sized) {
             return compress_jpeg_file({.source = path, .output_folder = dir / "out", .quality = 95.0f,
                                        .max_width = 40, .max_height = 40, .sized = sized});
         }},
    };
    for (const auto& encoder : encoders) {
        SCOPED_TRACE(encoder.name);
        // Made anew for each encoder, because the round before ended with the file at `path`
        // replaced.
        SizedPicture written = resized_copy(path, fixtures::gradient(90, 60, 3, SampleType::u8));
        const Image file_pixels = written.image.clone();
        // Flat grey of the same size can't be confused with the gradient in the file, so the
        // output reveals which of the two was encoded.
        const Image grey = fixtures::constant(written.image.width(), written.image.height(), 3, SampleType::u8, 0.5f);

        // Decodes the encoder's output file; if that fails, the failure is recorded and an empty
        // image is returned.
        auto shows = [&](const model::CompressionResult& result) {
            auto decoded = decode_source(fixtures::read_file(result.compressedPath));
            EXPECT_TRUE(decoded.has_value());
            return decoded ? std::move(decoded->image) : Image();
        };
        // The grey pixels are paired with the real file's stamp, so a check of the stamp alone
        // accepts them.
        auto handed = std::make_shared<SizedPicture>(SizedPicture{grey.clone(), std::nullopt, written.stamp});
        auto result = encoder.encode(handed);
        ASSERT_TRUE(result.has_value());
        EXPECT_LE(fixtures::max_difference(shows(*result), grey), 2.0);

        // Replaced by a file with the same bytes: another file all the same.
        fixtures::write_file(dir / "replacement.png", fixtures::read_file(path));
        // The rename puts another file under the same name, so the old stamp must stop matching
        // although no byte of content differs.
        fs::rename(dir / "replacement.png", path);
        fs::remove_all(dir / "out");
        // Built again because the encoder gets a picture it is free to modify, and the first call
        // may have used up its pixels.
        handed = std::make_shared<SizedPicture>(SizedPicture{grey.clone(), std::nullopt, written.stamp});
        result = encoder.encode(handed);
        ASSERT_TRUE(result.has_value());
        // The limit is looser than for flat grey because JPEG loses more on a gradient; the next
        // check, above 20 from grey, keeps the two outcomes clearly apart.
        EXPECT_LE(fixtures::max_difference(shows(*result), file_pixels), 12.0);
        EXPECT_GT(fixtures::max_difference(shows(*result), grey), 20.0);
        fs::remove_all(dir / "out");
    }
}

}  // namespace
}  // namespace prv::imaging
