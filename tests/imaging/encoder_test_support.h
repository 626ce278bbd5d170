#pragma once
// Shared by the end-to-end tests of the per-photo encoders: a test's own
// source and output folders, the encoder's answer together with what it
// printed on standard error, and JPEG sources made by our own encoder.
// Thread safety: none needed (tests).

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "image_fixtures.h"
#include "imaging/lossy_compressor.h"
#include "model/compression.h"
#include "support/temp_dir.h"
#include "util/result.h"

namespace prv::imaging::fixtures {

// What an encoder answered, and what it printed on standard error meanwhile.
struct EncoderOutcome {
    Result<model::CompressionResult> result;
    std::string err;
};

// Runs `encode` (a call answering Result<CompressionResult>) with standard
// error captured.
template <typename Encode>
EncoderOutcome capture_encoder(Encode&& encode) {
    ::testing::internal::CaptureStderr();
    auto result = std::forward<Encode>(encode)();
    return {std::move(result), ::testing::internal::GetCapturedStderr()};
}

// A test's own folders: sources go into "in" (created), outputs into "out"
// (left for the encoder to create).
class EncoderFolders : public ::testing::Test {
protected:
    prv::testing::TempDir m_dir;
    std::filesystem::path m_in = m_dir / "in";
    std::filesystem::path m_out = m_dir / "out";
    void SetUp() override { std::filesystem::create_directories(m_in); }

    // Writes a source into the input folder and answers its path.
    std::filesystem::path stage(const std::string& name, const Bytes& bytes) {
        write_file(m_in / name, bytes);
        return m_in / name;
    }
};

// Runs `job` through `compress` (job -> EncoderOutcome) twice, the second
// time with a spare thread granted, and expects both to write the same bytes
// under their own names; answers how often the spare thread was asked for.
template <typename Job, typename Compress>
int expect_the_same_file_with_a_spare_thread(const Job& job, Compress compress) {
    Job helped = job;
    int asked = 0;
    helped.spare_thread = [&asked] {
        ++asked;
        return true;
    };
    const EncoderOutcome alone = compress(job);
    const EncoderOutcome with_thread = compress(helped);
    EXPECT_TRUE(alone.result.has_value()) << alone.result.error().message;
    EXPECT_TRUE(with_thread.result.has_value()) << with_thread.result.error().message;
    if (!alone.result || !with_thread.result) return asked;
    EXPECT_EQ(with_thread.result->compressedWidth, alone.result->compressedWidth);
    EXPECT_NE(with_thread.result->compressedPath, alone.result->compressedPath);
    EXPECT_EQ(read_file(with_thread.result->compressedPath), read_file(alone.result->compressedPath));
    return asked;
}

// A JPEG of an 8-bit image made by our own encoder, optionally carrying an
// ICC profile; a failed encode fails the test and answers no bytes.
inline Bytes make_jpeg(const Image& image, int quality, std::span<const std::uint8_t> icc = {}) {
    auto jpeg = imaging::encode_jpeg(image, {.quality = quality, .icc_profile = icc});
    EXPECT_TRUE(jpeg.has_value());
    return jpeg.value_or(Bytes{});
}

}  // namespace prv::imaging::fixtures
