// A photo's colour profile reaches what is delivered on every road through
// an intermediate file: a preset run resizes the working copy (rewritten as
// PNG) before an encoder reads it, and the lossless encoder decodes and
// re-encodes any photo it must shrink. The delivered files are read by an
// independent reader (ImageMagick) as well as by our own.

#include <gtest/gtest.h>

#include <functional>

#include "encoder_test_support.h"
#include "imaging/icc_profile.h"
#include "imaging/lossless_compressor.h"
#include "imaging/reference_decoder.h"
#include "imaging/sizing.h"
#include "imaging/webp_compressor.h"

namespace prv::imaging {
namespace {

using namespace fixtures;

struct Source {
    const char* name;
    const char* file_name;
    Bytes bytes;
    Bytes profile;
    bool grey;  // a grey photo with a grey profile, which only PNG output can keep
};

std::vector<Source> sources() {
    const Image rgb = gradient(120, 90, 3, SampleType::u8);
    const Bytes profile = icc_profile("RGB ");
    const Bytes grey_profile = icc_profile("GRAY", 400, 3);
    return {
        {"jpeg", "photo.jpg", make_jpeg(rgb, 90, profile), profile, false},
        {"png", "photo.png", encode_png(rgb, {.icc_profile = profile}), profile, false},
        {"webp", "photo.webp", inject_icc_profile(encode_webp(rgb), profile, 120, 90), profile, false},
        {"tiff", "photo.tif", encode_tiff(rgb, {.icc_profile = profile}), profile, false},
        {"grey png", "photo.png", encode_png(convert(rgb, 1, SampleType::u8), {.icc_profile = grey_profile}), grey_profile, true},
    };
}

// The profile a delivered file carries, as our reader and ImageMagick see it.
void expect_profile(const std::filesystem::path& file, const Bytes& expected) {
    const Bytes bytes = read_file(file);
    ASSERT_FALSE(bytes.empty()) << file;
    EXPECT_EQ(extract_icc_profile(bytes).value_or(Bytes{}), expected);
    EXPECT_EQ(testing::icc_profile_with_imagemagick(bytes), expected);
}

using Encode = std::function<Result<model::CompressionResult>(const std::filesystem::path& source,
                                                              const std::filesystem::path& out)>;

struct Encoder {
    const char* name;
    Encode encode;
    bool keeps_grey_profile;
};

const Encoder k_encoders[] = {
    {"jpeg", [](const auto& source, const auto& out) { return compress_jpeg_file(JpegJob{.source = source, .output_folder = out}); },
     false},
    {"webp", [](const auto& source, const auto& out) { return compress_webp_file(WebpJob{.source = source, .output_folder = out}); },
     false},
    {"png", [](const auto& source, const auto& out) { return compress_png_file(LosslessJob{.source = source, .output_folder = out}); },
     true},
};

class ColourProfileCarry : public EncoderFolders {};

TEST_F(ColourProfileCarry, ThroughAResizedWorkingCopyIntoEveryEncoder) {
    for (const Source& source : sources()) {
        for (const Encoder& encoder : k_encoders) {
            SCOPED_TRACE(std::string(source.name) + " into " + encoder.name);
            std::filesystem::remove_all(m_in);
            std::filesystem::remove_all(m_out);
            std::filesystem::create_directories(m_in);
            const auto path = stage(source.file_name, source.bytes);
            SizingOptions fit;
            fit.max_width = 60;
            fit.max_height = 60;
            auto resized = resize_working_file(path, fit);
            ASSERT_TRUE(resized.has_value()) << resized.error().message;
            ASSERT_TRUE(*resized);
            // The working copy is PNG now, and carries the profile.
            expect_profile(path, source.profile);

            auto outcome = capture_encoder([&] { return encoder.encode(path, m_out); });
            ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error().message;
            const bool kept = !source.grey || encoder.keeps_grey_profile;
            expect_profile(outcome.result->compressedPath, kept ? source.profile : Bytes{});
        }
    }
}

// Sizing that turns a grey photo into RGBA (crop and pad) cannot keep a grey
// profile: a decoder would ignore it on colour pixels, or misread them.
TEST_F(ColourProfileCarry, AGreyProfileLeavesAPhotoThatBecameColour) {
    const Source grey = sources().back();
    ASSERT_TRUE(grey.grey);
    const auto path = stage(grey.file_name, grey.bytes);
    SizingOptions crop;
    crop.mode = SizingMode::crop;
    crop.max_width = 50;
    crop.max_height = 50;
    auto resized = resize_working_file(path, crop);
    ASSERT_TRUE(resized.has_value()) << resized.error().message;
    ASSERT_TRUE(*resized);
    expect_profile(path, Bytes{});
}

// The lossless encoder's own decoding road: a photo it shrinks, or one that
// is not a PNG, keeps its profile in the optimised PNG.
TEST_F(ColourProfileCarry, ThroughTheLosslessDecodingRoad) {
    for (const Source& source : sources()) {
        for (const bool boxed : {true, false}) {
            SCOPED_TRACE(std::string(source.name) + (boxed ? ", shrunk" : ", not shrunk"));
            std::filesystem::remove_all(m_out);
            const auto path = stage(source.file_name, source.bytes);
            LosslessJob job{.source = path, .output_folder = m_out};
            if (boxed) job.max_width = 50;
            auto result = compress_png_file(job);
            ASSERT_TRUE(result.has_value()) << result.error().message;
            expect_profile(result->compressedPath, source.profile);
        }
    }
}

}  // namespace
}  // namespace prv::imaging
