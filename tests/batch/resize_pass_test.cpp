// The resize pass of handle_images on the compute pool, and the sized
// pictures it hands to the encoders: a fixture batch run through the real
// encoders both ways (the pool with pictures kept, and one copy at a time
// with every encoder reading its working copy) must answer the same
// results, send the same events, leave the same working copies and write
// the same outputs byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_test_support.h"
#include "batch/handle_images.h"
#include "batch/sized_pictures.h"
#include "batch_test_support.h"
#include "imaging/decode.h"
#include "imaging/image_fixtures.h"
#include "model/settings_store.h"

namespace prv::batch {
namespace {

namespace fs = std::filesystem;
namespace fixtures = imaging::fixtures;
using imaging::SampleType;
using testing::BatchFixture;

using Files = std::map<std::string, fixtures::Bytes>;

Files folder_files(const fs::path& folder) {
    Files files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path().filename().string()] = fixtures::read_file(entry.path());
    }
    return files;
}

// Everything a call shows: its answer, its events, the working copies it
// leaves and the outputs it writes. The run number differs between calls
// and is left out; the progress events keep what does not depend on which
// photo a thread happened to start first.
struct Observed {
    std::string answer;
    std::string error;
    std::vector<std::string> events;  // sorted
    Files working_copies;
    Files outputs;
    Files vault_copied;  // the working copies as the vault backup found them
};

std::string without_run_id(nlohmann::json record) {
    if (record.is_object() && record.contains("runId")) record["runId"] = 0;
    return record.dump();
}

std::vector<std::string> comparable_events(const std::vector<testing::Event>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        nlohmann::json payload = event.json();
        if (event.name == "compression_progress") {
            const bool opening = payload["started"] == 0;
            payload.erase("current");
            payload["started"] = opening ? "opening" : "photo";
        }
        out.push_back(event.name + " " + without_run_id(payload));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The fixture batch: photos of every kind the pass meets, some larger than
// the box and some not, with a profile, an EXIF turn, 16 bits, grey,
// alpha, a TIFF the conversion turns into PNG, and one that cannot be read.
struct Photo {
    std::string name;
    fixtures::Bytes bytes;
};

imaging::Image checkerboard(std::uint32_t width, std::uint32_t height, std::uint32_t square) {
    imaging::Image image(width, height, 3, SampleType::u8);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < 3 * width; ++x) row[x] = ((x / 3 / square + y / square) % 2) ? 255 : 0;
    }
    return image;
}

std::vector<Photo> fixture_batch() {
    fixtures::PngOptions profiled;
    profiled.icc_profile = fixtures::icc_profile("RGB ");
    return {
        {"big.jpg", fixtures::encode_jpeg(fixtures::gradient(300, 200, 3, SampleType::u8))},
        {"turned.jpg", fixtures::encode_jpeg(fixtures::gradient(180, 260, 3, SampleType::u8, 2), 90, 6)},
        {"cutout.png", fixtures::encode_png(fixtures::noise(260, 180, 4, 3), profiled)},
        {"grey16.png", fixtures::encode_png(fixtures::gradient(240, 160, 1, SampleType::u16, 4))},
        {"greyalpha.png", fixtures::encode_png(fixtures::gradient(220, 150, 2, SampleType::u8, 5))},
        {"photo.webp", fixtures::encode_webp(fixtures::gradient(250, 250, 3, SampleType::u8, 6))},
        {"scan.tif", fixtures::encode_tiff(fixtures::gradient(280, 190, 3, SampleType::u16, 7))},
        {"small.jpg", fixtures::encode_jpeg(fixtures::gradient(60, 40, 3, SampleType::u8, 8))},
        // Its lossy WebP is larger than its resized PNG, which is kept.
        {"checks.png", fixtures::encode_png(checkerboard(400, 300, 16))},
        {"broken.png", fixtures::bytes("not a photo at all")},
    };
}

class ResizePassTest : public BatchFixture {
protected:
    fs::path m_settings = app::testing::data_dir() / "settings";

    void SetUp() override {
        BatchFixture::SetUp();
        fs::remove_all(m_settings);
        fs::create_directories(m_settings);
        fs::create_directories(m_dir / "user");
        for (const auto& photo : fixture_batch()) {
            fixtures::write_file(m_dir / "user" / photo.name, photo.bytes);
            m_images.push_back({"", photo.name, (m_dir / "user" / photo.name).string()});
        }
    }
    void TearDown() override { fs::remove_all(m_settings); }

    // The environment of the process's batches, with the test's folders.
    BatchEnvironment real_environment(util::ThreadPool* pool, std::size_t picture_budget) {
        BatchEnvironment environment = this->environment(runtime::HardwareTier::mid);
        environment.pool = pool;
        // The imaging encoders, counting the jobs that came with a picture.
        const Encoders real = imaging_encoders();
        environment.encoders.webp = [this, real](const imaging::WebpJob& job) {
            if (job.sized) ++m_handed;
            return real.webp(job);
        };
        environment.encoders.jpeg = [this, real](const imaging::JpegJob& job) {
            if (job.sized) ++m_handed;
            return real.jpeg(job);
        };
        environment.encoders.png = [this, real](const imaging::LosslessJob& job) {
            if (job.sized) ++m_handed;
            return real.png(job);
        };
        environment.sized_picture_budget = picture_budget;
        environment.vault_backup = [this](const model::VaultConfig& vault) {
            if (vault.vault_enabled && vault.backup_path) m_vault_copied = folder_files(input());
        };
        return environment;
    }

    Observed observe(const model::CompressOptions& options, const BatchEnvironment& environment) {
        fs::remove_all(output());
        m_recorder.clear();
        m_vault_copied.clear();
        Observed seen;
        auto answer = handle_images(m_images, options, environment);
        if (answer) {
            nlohmann::json list = nlohmann::json::parse(model::to_json(*answer));
            for (auto& record : list) record["runId"] = 0;
            seen.answer = list.dump();
        } else {
            seen.error = answer.error().message;
        }
        seen.events = comparable_events(m_recorder.events());
        seen.working_copies = folder_files(input());
        seen.outputs = folder_files(output());
        seen.vault_copied = m_vault_copied;
        return seen;
    }

    std::vector<model::ImageData> m_images;
    std::atomic<int> m_handed{0};
    Files m_vault_copied;
};



TEST_F(ResizePassTest, ThePoolAndTheHandedPicturesChangeNothingObservable) {
    struct Case {
        const char* name;
        const char* format;
        const char* mode;
        bool preserve_quality;
        std::optional<std::uint16_t> dpi;
        const char* padding;
        bool vault = false;
        bool keeps_a_working_copy = false;  // a resized PNG smaller than its WebP is delivered
    };
    static const Case cases[] = {
        {"webp fit", "webp", "fit", false, std::nullopt, nullptr, false, true},
        {"webp crop (the small photo is too small)", "webp", "crop", false, std::nullopt, nullptr},
        {"lossless webp, transparent pad", "webp_lossless", "pad", false, std::nullopt, "transparent"},
        {"jpeg fit with a density", "jpeg", "fit", false, 300, nullptr},
        {"jpeg fit, the small photo delivered as it is", "jpeg", "fit", true, std::nullopt, nullptr},
        {"jpeg crop with the vault on", "jpeg", "crop", false, std::nullopt, nullptr, true},
        {"webp fit with the vault on", "webp", "fit", false, std::nullopt, nullptr, true, true},
        {"png crop", "png", "crop", false, std::nullopt, nullptr},
        {"png pad", "png", "pad", false, std::nullopt, "#336699"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::CompressOptions options;
        options.format = c.format;
        options.quality = 80.0f;
        options.maxWidth = 100;
        options.maxHeight = 100;
        options.sizingMode = c.mode;
        options.preserveQuality = c.preserve_quality;
        options.dpi = c.dpi;
        if (c.padding != nullptr) options.paddingColor = c.padding;
        model::AppSettings settings;
        settings.vault.vault_enabled = c.vault;
        settings.vault.backup_path = m_dir / "vault";
        ASSERT_TRUE(model::save_settings_file(settings).has_value());

        m_handed = 0;
        const Observed one_by_one = observe(options, real_environment(nullptr, 0));
        EXPECT_EQ(m_handed, 0);
        use_pool(4);
        const Observed pooled = observe(options, real_environment(m_pool.get(), 64u << 20));
        EXPECT_GE(m_handed, 5);  // every resized photo's encoder took its picture

        ASSERT_EQ(one_by_one.error, "");
        EXPECT_EQ(pooled.error, "");
        EXPECT_EQ(pooled.answer, one_by_one.answer);
        EXPECT_EQ(pooled.events, one_by_one.events);
        EXPECT_EQ(pooled.outputs, one_by_one.outputs);
        EXPECT_EQ(pooled.vault_copied, one_by_one.vault_copied);
        EXPECT_EQ(one_by_one.vault_copied.empty(), !c.vault);
        EXPECT_EQ(pooled.working_copies, one_by_one.working_copies);
        EXPECT_FALSE(one_by_one.outputs.empty());
        // The fixture holds what the road must cover: a failed resize, and
        // with quality preservation a photo delivered as it is.
        EXPECT_NE(one_by_one.answer.find("Could not decode image for resizing: "), std::string::npos);
        if (c.keeps_a_working_copy) {
            EXPECT_TRUE(one_by_one.outputs.contains("checks_compressed.png"));
        }
        if (c.preserve_quality) {
            EXPECT_NE(one_by_one.answer.find("\"deliveredSource\":\"unchanged\""), std::string::npos);
        }
    }
}

TEST_F(ResizePassTest, ACancelDuringThePassSkipsTheCopiesNotStartedAndAnswersEmpty) {
    model::CompressOptions options;
    options.maxWidth = 50;
    options.maxHeight = 50;
    for (util::ThreadPool* pool : {static_cast<util::ThreadPool*>(nullptr), m_pool.get()}) {
        SCOPED_TRACE(pool == nullptr ? "one copy at a time" : "on the pool");
        m_recorder.clear();
        m_cancel = false;
        BatchEnvironment environment = real_environment(pool, 64u << 20);
        environment.copy_resized = [this](std::size_t) { m_cancel = true; };
        const std::uint64_t run_before = next_run_id().load();

        auto results = handle_images(m_images, options, environment);
        ASSERT_TRUE(results.has_value());
        EXPECT_TRUE(results->empty());
        EXPECT_EQ(next_run_id().load(), run_before);
        EXPECT_FALSE(fs::exists(m_settings / "settings.json"));
        EXPECT_TRUE(m_recorder.named("compression_progress").empty());

        // Each working copy is either complete and sized, or as it was
        // staged (the TIFF as converted): no write was stopped half-way.
        const Files copies = folder_files(input());
        std::size_t rewritten = 0;
        std::size_t untouched = 0;
        for (const auto& [name, bytes] : copies) {
            if (name == "broken.png") continue;
            SCOPED_TRACE(name);
            const auto dimensions = imaging::read_image_dimensions(bytes);
            ASSERT_TRUE(dimensions.has_value());
            ++(dimensions->width <= 50 && dimensions->height <= 50 ? rewritten : untouched);
        }
        if (pool == nullptr) {
            // Only the first copy listed was handled: resized, or deleted when
            // it is the one that cannot be read.
            EXPECT_EQ(rewritten + (copies.contains("broken.png") ? 0u : 1u), 1u);
        } else {
            EXPECT_GE(untouched, 1u);
        }
    }
}

TEST(SizedPictures, KeepWithinTheBudgetAndHandEachPictureOverOnce) {
    auto picture = [](std::uint32_t side) {
        imaging::SizedPicture p;
        p.image = imaging::Image(side, side, 4, SampleType::u8);
        return p;
    };
    SizedPictures pictures(3 * 10 * 10 * 4);
    EXPECT_TRUE(pictures.keep("a", picture(10)));
    EXPECT_TRUE(pictures.keep("b", picture(10)));
    EXPECT_FALSE(pictures.keep("c", picture(11)));  // over what is left
    EXPECT_FALSE(pictures.keep("d", imaging::SizedPicture{}));  // no pixels
    EXPECT_EQ(pictures.held_bytes(), 800u);

    auto a = pictures.take("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->image.width(), 10u);
    EXPECT_EQ(pictures.take("a"), nullptr);
    EXPECT_EQ(pictures.take("c"), nullptr);
    EXPECT_EQ(pictures.held_bytes(), 400u);
    EXPECT_TRUE(pictures.keep("c", picture(11)));  // the budget came back with the picture handed over

    EXPECT_EQ(sized_picture_budget(runtime::HardwareTier::low), std::size_t{32} << 20);
    EXPECT_EQ(sized_picture_budget(runtime::HardwareTier::high), std::size_t{128} << 20);
}

}  // namespace
}  // namespace prv::batch
