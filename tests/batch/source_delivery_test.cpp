#include "batch/source_delivery.h"

#include <gtest/gtest.h>

#include "app/command_test_support.h"
#include "imaging/format_detect.h"
#include "imaging/image_fixtures.h"
#include "imaging/webp_compressor.h"
#include "model/settings_store.h"
#include "support/temp_dir.h"

namespace prv::batch {
namespace {

namespace fs = std::filesystem;
namespace fixtures = imaging::fixtures;
using model::DeliveredSource;

class SourceDeliveryTest : public ::testing::Test {
protected:
    prv::testing::TempDir m_dir;
    fs::path m_in = m_dir / "in";
    fs::path m_out = m_dir / "out";

    void SetUp() override {
        const fs::path settings = app::testing::data_dir() / "settings";
        fs::remove_all(settings);
        fs::create_directories(settings);
        fs::create_directories(m_in);
    }

    ImportTables m_tables;

    // Stages a working copy of the photo received as `received` (as `bytes`
    // themselves when none), as staging and conversion record it.
    fs::path stage(const std::string& name, const fixtures::Bytes& bytes, const fixtures::Bytes* received = nullptr) {
        fixtures::write_file(m_in / name, bytes);
        const std::string digest = "digest-of-" + name;
        m_tables.digests[name] = digest;
        if (const auto format = imaging::guess_format_by_signature(received != nullptr ? *received : bytes)) {
            m_tables.formats[digest] = *format;
        }
        return m_in / name;
    }

    Delivery deliver(const std::string& format, std::optional<std::uint32_t> max_width = {},
                     std::optional<std::uint32_t> max_height = {}, const std::set<std::string>& resized = {}) {
        model::CompressOptions options;
        options.format = format;
        options.maxWidth = max_width;
        options.maxHeight = max_height;
        options.preserveQuality = true;
        m_tables.resized = resized;
        return deliver_sources(m_in, m_out, options, 3, m_tables);
    }
};

TEST_F(SourceDeliveryTest, DeliversOnlyPhotosOfTheRequestedFormatThatFitAndStandUpright) {
    const fixtures::Bytes jpeg = fixtures::encode_jpeg(fixtures::gradient(160, 120, 3, imaging::SampleType::u8));
    const fixtures::Bytes turned = fixtures::encode_jpeg(fixtures::gradient(160, 120, 3, imaging::SampleType::u8), 90, 6);
    const fixtures::Bytes png = fixtures::encode_png(fixtures::gradient(50, 40, 4, imaging::SampleType::u8));
    const fixtures::Bytes lossy_webp =
        *imaging::encode_webp(fixtures::gradient(50, 40, 3, imaging::SampleType::u8), {.quality = 70.0f});
    const fixtures::Bytes tiff = fixtures::encode_tiff(fixtures::gradient(50, 40, 4, imaging::SampleType::u8));
    const fixtures::Bytes bmp = fixtures::encode_bmp(fixtures::gradient(50, 40, 3, imaging::SampleType::u8));
    const struct {
        const char* label;
        const char* name;
        const fixtures::Bytes* bytes;
        const char* format;
        std::optional<std::uint32_t> max_width;
        std::optional<std::uint32_t> max_height;
        const char* delivered_as;              // nullptr: left to compression
        const fixtures::Bytes* received = nullptr;  // the user's file, when the working copy is not it
    } cases[] = {
        {"a JPEG asked as jpeg", "photo.jpg", &jpeg, "jpeg", {}, {}, "photo_compressed.jpg"},
        {"a width limit equal to the photo", "photo.jpg", &jpeg, "jpeg", 160, {}, "photo_compressed.jpg"},
        {"a width limit one below", "photo.jpg", &jpeg, "jpeg", 159, {}, nullptr},
        {"a height limit one below", "photo.jpg", &jpeg, "jpeg", {}, 119, nullptr},
        {"an upper-case extension", "photo~0a1b2c3d.JPG", &jpeg, "jpeg", {}, {}, "photo~0a1b2c3d_compressed.jpg"},
        {"a JPEG to be turned upright", "turned.jpg", &turned, "jpeg", {}, {}, nullptr},
        {"a PNG asked as jpeg", "logo.png", &png, "jpeg", {}, {}, nullptr},
        {"a PNG asked as png", "logo.png", &png, "png", {}, {}, "logo_compressed.png"},
        {"a lossy WebP asked as lossless WebP", "shot.webp", &lossy_webp, "webp_lossless", {}, {}, "shot_compressed.webp"},
        {"jpg is not a delivery format", "photo.jpg", &jpeg, "jpg", {}, {}, nullptr},
        {"a repeated suffix comes off", "photo_compressed_compressed.png", &png, "png", {}, {}, "photo_compressed.png"},
        {"a suffix alone leaves image", "_compressed.png", &png, "png", {}, {}, "image_compressed.png"},
        // The PNG working copy of a TIFF or BMP is not the user's PNG.
        {"a converted TIFF asked as png", "scan.png", &png, "png", {}, {}, nullptr, &tiff},
        {"a converted BMP asked as png", "icon.png", &png, "png", {}, {}, nullptr, &bmp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(m_in);
        fs::remove_all(m_out);
        fs::create_directories(m_in);
        m_tables = {};
        const fs::path copy = stage(c.name, *c.bytes, c.received);
        const Delivery delivery = deliver(c.format, c.max_width, c.max_height);
        if (c.delivered_as == nullptr) {
            EXPECT_TRUE(delivery.results.empty());
            EXPECT_TRUE(delivery.copies.empty());
            EXPECT_TRUE(fs::is_empty(m_out));
            continue;
        }
        ASSERT_EQ(delivery.results.size(), 1u);
        ASSERT_EQ(delivery.copies, std::vector<fs::path>{copy});
        const model::CompressionResult& result = delivery.results[0];
        EXPECT_EQ(result.compressedPath, (m_out / c.delivered_as).string());
        EXPECT_EQ(fixtures::read_file(m_out / c.delivered_as), *c.bytes);
        EXPECT_EQ(result.originalPath, copy.string());
        EXPECT_EQ(result.originalSize, c.bytes->size());
        EXPECT_EQ(result.compressedSize, c.bytes->size());
        EXPECT_EQ(result.reductionPercent, 0.0f);
        EXPECT_EQ(result.deliveredSource, DeliveredSource::unchanged);
        EXPECT_TRUE(result.preservedOriginal);
        EXPECT_FALSE(result.largerThanSource);
        EXPECT_EQ(result.runId, 3u);
        EXPECT_GT(result.compressedWidth, 0u);
        EXPECT_TRUE(fs::exists(copy));  // the caller deletes the copies
    }
}

TEST_F(SourceDeliveryTest, StripsByTheStoredSettingsAndNeverOverwrites) {
    const fixtures::Bytes with_exif = fixtures::encode_jpeg(fixtures::gradient(64, 48, 3, imaging::SampleType::u8), 90, 1);
    stage("a.jpg", with_exif);
    fs::create_directories(m_out);
    fixtures::write_file(m_out / "a_compressed.jpg", fixtures::bytes("an earlier output"));

    // No settings file: stripping is the default.
    Delivery delivery = deliver("jpeg");
    ASSERT_EQ(delivery.results.size(), 1u);
    EXPECT_EQ(delivery.results[0].compressedPath, (m_out / "a_compressed (1).jpg").string());
    EXPECT_EQ(delivery.results[0].deliveredSource, DeliveredSource::metadata_stripped);
    EXPECT_LT(delivery.results[0].compressedSize, with_exif.size());
    EXPECT_GT(delivery.results[0].reductionPercent, 0.0f);
    EXPECT_EQ(fixtures::read_file(m_out / "a_compressed.jpg"), fixtures::bytes("an earlier output"));

    model::AppSettings keep;
    keep.strip_exif = false;
    ASSERT_TRUE(model::save_settings_file(keep).has_value());
    delivery = deliver("jpeg");
    ASSERT_EQ(delivery.results.size(), 1u);
    EXPECT_EQ(delivery.results[0].compressedPath, (m_out / "a_compressed (2).jpg").string());
    EXPECT_EQ(delivery.results[0].deliveredSource, DeliveredSource::unchanged);
}

TEST_F(SourceDeliveryTest, ResizedAndEmptyCopiesAreLeftToCompression) {
    stage("resized.png", fixtures::encode_png(fixtures::ramp(8, 8, 3)));
    stage("empty.png", {});
    stage("kept.png", fixtures::encode_png(fixtures::ramp(8, 8, 3)));
    fs::create_directory(m_in / "folder.png");
    const Delivery delivery = deliver("png", {}, {}, {"resized.png"});
    ASSERT_EQ(delivery.results.size(), 1u);
    EXPECT_EQ(delivery.copies, std::vector<fs::path>{m_in / "kept.png"});
}

TEST(UpdateResultSizes, MeasuresAgainstTheBytesReceived) {
    static const struct {
        const char* label;
        std::uint64_t compressed;
        DeliveredSource delivered;
        bool preserved_before;
        bool failed;
        std::uint64_t received;
        std::uint64_t original_after;
        float reduction;
        bool larger;
        bool preserved;
    } cases[] = {
        {"stripped and smaller", 90, DeliveredSource::metadata_stripped, true, false, 100, 100, 10.0f, false, true},
        {"encoded and larger", 150, DeliveredSource::encoded, false, false, 100, 100, 0.0f, true, false},
        {"kept and larger", 150, DeliveredSource::unchanged, false, false, 100, 100, 0.0f, false, true},
        {"kept and equal", 100, DeliveredSource::unchanged, false, false, 100, 100, 0.0f, false, true},
        {"kept and smaller keeps its flag", 80, DeliveredSource::unchanged, false, false, 100, 100, 20.0f, false, false},
        {"encoded and smaller", 25, DeliveredSource::encoded, false, false, 200, 200, 87.5f, false, false},
        {"nothing received", 150, DeliveredSource::encoded, false, false, 0, 7, 1.5f, false, false},
        {"a failed result", 150, DeliveredSource::encoded, false, true, 100, 7, 1.5f, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        model::CompressionResult result;
        result.originalSize = 7;
        result.compressedSize = c.compressed;
        result.reductionPercent = 1.5f;
        result.deliveredSource = c.delivered;
        result.preservedOriginal = c.preserved_before;
        if (c.failed) result.error = "broken";
        update_result_sizes(result, c.received);
        EXPECT_EQ(result.originalSize, c.original_after);
        EXPECT_EQ(result.reductionPercent, c.reduction);
        EXPECT_EQ(result.largerThanSource, c.larger);
        EXPECT_EQ(result.preservedOriginal, c.preserved);
    }
}

TEST_F(SourceDeliveryTest, TheFinalPassMatchesByWorkingNameAndReadsTheOutput) {
    ImportTables tables;
    tables.digests = {{"a~1.png", "d1"}, {"b.jpg", "d2"}, {"e.jpg", "d3"}, {"f.jpg", "d4"}};
    tables.sizes = {{"d1", 1000}};
    tables.formats = {{"d1", imaging::ImageFormat::tiff}, {"d3", imaging::ImageFormat::jpeg},
                      {"d4", imaging::ImageFormat::jpeg}};
    tables.resized = {"a~1.png", "c.jpg", "e.jpg", "f.jpg"};
    fs::create_directories(m_out);
    fixtures::write_file(m_out / "a~1_compressed.webp",
                         *imaging::encode_webp(fixtures::ramp(33, 22, 3), {.quality = 70.0f}));
    const fixtures::Bytes jpeg = fixtures::encode_jpeg(fixtures::ramp(12, 10, 3));
    fixtures::write_file(m_out / "e_compressed.jpg", jpeg);
    fixtures::write_file(m_out / "f_compressed.png", fixtures::encode_png(fixtures::ramp(12, 10, 3)));

    // Resized JPEGs, whose encoders compared their output with a PNG working
    // copy: the flag is judged against the JPEG the user gave.
    static const struct {
        const char* name;
        const char* output;
        bool encoder_said;
        bool format_changed;
    } judged[] = {
        {"e.jpg", "e_compressed.jpg", true, false},
        {"f.jpg", "f_compressed.png", false, true},
    };
    for (const auto& j : judged) {
        SCOPED_TRACE(j.name);
        model::CompressionResult result;
        result.originalPath = (m_in / j.name).string();
        result.compressedPath = (m_out / j.output).string();
        result.formatChanged = j.encoder_said;
        finish_result(result, tables);
        EXPECT_EQ(result.formatChanged, j.format_changed);
        EXPECT_TRUE(result.geometryChanged);
    }

    model::CompressionResult converted;
    converted.originalPath = (m_in / "a~1.png").string();
    converted.compressedPath = (m_out / "a~1_compressed.webp").string();
    converted.originalSize = 500;
    converted.compressedSize = 250;
    finish_result(converted, tables);
    EXPECT_EQ(converted.originalSha256, "d1");
    EXPECT_EQ(converted.originalSize, 1000u);
    EXPECT_EQ(converted.reductionPercent, 75.0f);
    EXPECT_TRUE(converted.geometryChanged);
    EXPECT_EQ(converted.compressedWidth, 33u);
    EXPECT_EQ(converted.compressedHeight, 22u);
    EXPECT_TRUE(converted.formatChanged);  // a TIFF delivered as WebP

    model::CompressionResult no_size;  // a digest without a size entry
    no_size.originalPath = (m_in / "b.jpg").string();
    no_size.originalSize = 5;
    no_size.compressedPath = (m_out / "missing.webp").string();
    no_size.compressedWidth = 9;
    finish_result(no_size, tables);
    EXPECT_EQ(no_size.originalSha256, "d2");
    EXPECT_EQ(no_size.originalSize, 5u);
    EXPECT_EQ(no_size.compressedWidth, 9u);  // the output cannot be read
    EXPECT_FALSE(no_size.geometryChanged);

    model::CompressionResult failed;
    failed.originalPath = (m_in / "c.jpg").string();
    failed.originalSha256 = "earlier";
    failed.error = "broken";
    finish_result(failed, tables);
    EXPECT_TRUE(failed.geometryChanged);  // marked even with an error
    EXPECT_EQ(failed.originalSha256, "earlier");
}

}  // namespace
}  // namespace prv::batch
