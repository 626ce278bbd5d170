/*
 * Runs whole batches through handle_compression with recording encoders and checks the answer, the
 * jobs each encoder received and the order of events. Settings come from the request's override
 * or, without one, from the settings file, falling back to defaults. The vault backup runs first,
 * then the cancel flag is looked at, then the machine mode event and the compression follow. An
 * empty outcome is an error unless a cancel caused it.
 */
#include "batch/handle_compression.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "app/command_test_support.h"
#include "batch_test_support.h"
#include "model/settings_store.h"
#include "platform/file_ops.h"

namespace prv::batch {
namespace {

using testing::BatchFixture;
namespace fs = std::filesystem;

// Quality 61 and strip false both differ from the defaults of 75 and true, so a job that carries
// them must have taken them from these settings.
model::AppSettings settings_with(model::CompressionMethod method, float quality = 61.0f, bool strip = false) {
    model::AppSettings settings;
    settings.method = method;
    settings.compression_quality = quality;
    settings.strip_exif = strip;
    return settings;
}

class HandleCompressionTest : public BatchFixture {
protected:
    fs::path m_settings_folder;

    void SetUp() override {
        BatchFixture::SetUp();
        m_settings_folder = app::testing::data_dir() / "settings";
        // A settings.json left by another test would replace the defaults that several tests count
        // on.
        fs::remove_all(m_settings_folder);
        fs::create_directories(m_settings_folder);
    }
    void TearDown() override { fs::remove_all(m_settings_folder); }

    // A vault backup step that records the vault settings it was given and
    // sends the completion event as the real step does.
    VaultBackup recording_backup(std::vector<model::VaultConfig>& calls) {
        // The vector is captured by reference and has to outlive the environment that holds this
        // function.
        return [&calls](const model::VaultConfig& vault) {
            calls.push_back(vault);
            runtime::emit_event("auto_backup_completed", R"({"count":1,"path":"x"})");
        };
    }
};

TEST_F(HandleCompressionTest, NoResultIsRefusedWithTheMethodsName) {
    static const struct {
        std::optional<model::CompressionMethod> method;  // none: settings.json is absent, so the defaults
        const char* name;
    } cases[] = {
        {std::nullopt, "WebpLossy"},
        {model::CompressionMethod::lossy, "Lossy"},
        {model::CompressionMethod::lossless, "Lossless"},
        {model::CompressionMethod::webp_lossless, "WebpLossless"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row so that the event count below covers a single run.
        m_recorder.clear();
        CompressionRequest request;
        // Without a method the override stays empty, which sends the call to the settings file and
        // from there to the defaults.
        if (c.method) request.settings_override = settings_with(*c.method);
        // Nothing was staged, so the driver itself succeeds with no results, and that empty list
        // is what gets refused.
        auto results = handle_compression(request, environment());
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error().message,
                  std::string("No images were processed. Check input files exist and format is supported. Method: ") +
                      c.name);
        // Progress is announced even for an empty batch, with a total of 0.
        ASSERT_EQ(m_recorder.events().size(), 1u);
        EXPECT_EQ(m_recorder.events()[0].payload, R"({"current":0,"started":0,"total":0})");
    }
}

TEST_F(HandleCompressionTest, EachMethodRunsItsDriverWithItsValues) {
    stage("a.jpg");
    // One request serves the four runs and only its override changes, so the size limits, run
    // number and DPI must reach whichever driver is chosen.
    CompressionRequest request;
    request.max_width = 10;
    request.max_height = 20;
    request.run_id = 5;
    request.jpeg_dpi = 300;
    request.format_explicitly_requested = true;

    request.settings_override = settings_with(model::CompressionMethod::lossy);
    ASSERT_TRUE(handle_compression(request, environment()).has_value());
    request.settings_override = settings_with(model::CompressionMethod::lossless);
    ASSERT_TRUE(handle_compression(request, environment()).has_value());
    request.settings_override = settings_with(model::CompressionMethod::webp_lossy);
    ASSERT_TRUE(handle_compression(request, environment()).has_value());
    request.settings_override = settings_with(model::CompressionMethod::webp_lossless);
    request.settings_override->strip_exif = std::nullopt;  // a missing value counts as true
    ASSERT_TRUE(handle_compression(request, environment()).has_value());

    // The jobs are kept per encoder: the lossy run ends up here, the lossless run among the PNG
    // jobs and both WebP runs among the WebP jobs, in call order.
    const auto jpeg = m_jpeg_jobs.copy();
    ASSERT_EQ(jpeg.size(), 1u);
    EXPECT_EQ(jpeg[0].quality, 61.0f);
    EXPECT_EQ(jpeg[0].dpi, 300u);
    EXPECT_EQ(jpeg[0].max_width, 10u);
    EXPECT_EQ(jpeg[0].max_height, 20u);
    EXPECT_FALSE(jpeg[0].strip_exif);
    EXPECT_EQ(jpeg[0].run_id, 5u);

    const auto png = m_png_jobs.copy();
    ASSERT_EQ(png.size(), 1u);
    EXPECT_EQ(png[0].max_width, 10u);
    EXPECT_EQ(png[0].run_id, 5u);

    const auto webp = m_webp_jobs.copy();
    ASSERT_EQ(webp.size(), 2u);
    EXPECT_FALSE(webp[0].lossless);
    EXPECT_TRUE(webp[1].lossless);
    EXPECT_EQ(webp[0].quality, 61.0f);
    EXPECT_TRUE(webp[0].format_explicitly_requested);
    EXPECT_FALSE(webp[0].strip_exif);
    // This run's override had no strip value, while the run before it said false.
    EXPECT_TRUE(webp[1].strip_exif);
}

TEST_F(HandleCompressionTest, ADriverFailureCarriesTheMethodsPrefix) {
    // With the input folder gone each driver fails on the same read error, so the rows differ in
    // nothing but the prefix. Both WebP methods share one.
    fs::remove_all(input());
    static const struct {
        model::CompressionMethod method;
        const char* prefix;
    } cases[] = {
        {model::CompressionMethod::lossy, "JPEG compression failed: "},
        {model::CompressionMethod::lossless, "PNG compression failed: "},
        {model::CompressionMethod::webp_lossy, "WebP compression failed: "},
        {model::CompressionMethod::webp_lossless, "WebP compression failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        CompressionRequest request;
        request.settings_override = settings_with(c.method);
        auto results = handle_compression(request, environment());
        ASSERT_FALSE(results.has_value());
        EXPECT_EQ(results.error().message,
                  std::string(c.prefix) + "Failed to read input dir: No such file or directory (os error 2)");
    }
}

TEST_F(HandleCompressionTest, StoredSettingsAreUsedAndAnUnreadableFileFallsBackToTheDefaults) {
    stage("a.jpg");
    // Each stored value differs from its default: lossless against lossy, quality 50 against 75,
    // strip false against true. The two runs can thus be told apart by their jobs.
    ASSERT_TRUE(model::save_settings_file(settings_with(model::CompressionMethod::webp_lossless, 50.0f)).has_value());
    ASSERT_TRUE(handle_compression({}, environment()).has_value());
    {
        platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, -1});
        // Makes sure that loading really fails under the fault; otherwise the next call would pass
        // without testing the fallback.
        ASSERT_FALSE(model::load_settings_file().has_value());
        ASSERT_TRUE(handle_compression({}, environment()).has_value());
    }
    const auto webp = m_webp_jobs.copy();
    ASSERT_EQ(webp.size(), 2u);
    EXPECT_TRUE(webp[0].lossless);
    EXPECT_EQ(webp[0].quality, 50.0f);
    EXPECT_FALSE(webp[0].strip_exif);
    // From here on the values are the defaults, because the second run could not open the file.
    EXPECT_FALSE(webp[1].lossless);
    EXPECT_EQ(webp[1].quality, 75.0f);
    EXPECT_TRUE(webp[1].strip_exif);
}

TEST_F(HandleCompressionTest, TheVaultStepGetsTheVaultSettingsInUseBeforeMachineMode) {
    stage("a.jpg");
    std::vector<model::VaultConfig> calls;
    BatchEnvironment env = environment();
    env.vault_backup = recording_backup(calls);
    model::AppSettings settings = settings_with(model::CompressionMethod::webp_lossy);
    settings.vault.vault_enabled = true;
    settings.vault.backup_path = m_dir / "vault";
    CompressionRequest request;
    request.settings_override = settings;
    request.emit_machine_mode_event = true;

    auto results = handle_compression(request, env);
    ASSERT_TRUE(results.has_value());
    ASSERT_EQ(calls.size(), 1u);
    // The whole vault configuration is handed over as it stood in the override, not just the path.
    EXPECT_EQ(calls[0], settings.vault);
    const auto names = m_recorder.names();
    // Guards the indexing below. Further progress events may follow, so only the first three are
    // pinned.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names[0], "auto_backup_completed");
    EXPECT_EQ(names[1], "machine_mode");
    EXPECT_EQ(names[2], "compression_progress");
}

TEST_F(HandleCompressionTest, ARaisedCancelAnswersEmptyAfterTheBackupAndBeforeAnyOtherEvent) {
    stage("a.jpg");
    // Raised before the call. handle_compression does not lower the flag at its start, so the
    // request counts as cancelled from the beginning.
    m_cancel = true;
    std::vector<model::VaultConfig> calls;
    BatchEnvironment env = environment();
    env.vault_backup = recording_backup(calls);
    model::AppSettings settings;
    settings.vault.vault_enabled = true;
    settings.vault.backup_path = m_dir / "vault";
    CompressionRequest request;
    request.settings_override = settings;
    request.emit_machine_mode_event = true;

    auto results = handle_compression(request, env);
    ASSERT_TRUE(results.has_value());
    // An empty list here is a success, although the same emptiness without a cancel is an error.
    EXPECT_TRUE(results->empty());
    EXPECT_EQ(calls.size(), 1u);
    // The full list is compared, which rules out both the machine mode event and the first
    // progress event.
    EXPECT_EQ(m_recorder.names(), std::vector<std::string>{"auto_backup_completed"});
    EXPECT_EQ(m_encoder.calls(), 0);
    EXPECT_TRUE(m_cancel.load());
}

TEST_F(HandleCompressionTest, MachineModeFollowsTheTierWhenAskedFor) {
    static const struct {
        runtime::HardwareTier tier;
        bool asked;
        const char* payload;  // nullptr: no event
    } cases[] = {
        {runtime::HardwareTier::low, true, "\"conservative\""},
        {runtime::HardwareTier::mid, true, "\"standard\""},
        {runtime::HardwareTier::high, true, "\"standard\""},
        {runtime::HardwareTier::low, false, nullptr},
    };
    // Staged once for four runs: the photo has to survive each of them, since a run without
    // results would be refused.
    stage("a.jpg");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(runtime::tier_text(c.tier)) + (c.asked ? " asked" : " not asked"));
        m_recorder.clear();
        CompressionRequest request;
        request.emit_machine_mode_event = c.asked;
        ASSERT_TRUE(handle_compression(request, environment(c.tier)).has_value());
        const auto events = m_recorder.named("machine_mode");
        // With the low tier and no request there must be no event at all, so the tier alone does
        // not trigger it.
        if (c.payload == nullptr) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].payload, c.payload);
        }
    }
}

TEST_F(HandleCompressionTest, FailedPhotosAreStillAnswers) {
    stage("a.jpg");
    stage("b.jpg");
    // The encoder fails by file name, so both photos fail and no good result is left in the batch.
    m_encoder.failures = {{"a.jpg", "broken a"}, {"b.jpg", "broken b"}};
    auto results = handle_compression({}, environment());
    ASSERT_TRUE(results.has_value());
    // Failed photos keep their records, so the list is not empty and the "No images were
    // processed" error does not apply.
    ASSERT_EQ(results->size(), 2u);
    for (const auto& result : *results) EXPECT_TRUE(result.error.has_value());
    EXPECT_FALSE(m_cancel.load());
}

TEST_F(HandleCompressionTest, ACancelDuringTheBatchAnswersEmptyAndLeavesTheFlagUp) {
    for (int i = 0; i < 6; ++i) stage("p" + std::to_string(i) + ".jpg");
    // With one worker the photos are encoded one after another. With more, a third call could
    // already be running when the second raises the flag, and the count of 2 would not hold.
    use_pool(1);
    m_encoder.cancel_on_call = 2;
    auto results = handle_compression({}, environment());
    ASSERT_TRUE(results.has_value());
    // The photo finished before the cancel is not reported either.
    EXPECT_TRUE(results->empty());
    EXPECT_EQ(m_encoder.calls(), 2);
    EXPECT_TRUE(m_cancel.load());
}

}  // namespace
}  // namespace prv::batch
