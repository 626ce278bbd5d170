/*
 * Exports staged photos with export_compressed_images and checks where the saved paths are
 * recorded. The caller passes in the function that runs the job and the one that finds the data
 * folder, so a test can replace either, for example with one that fails. The fixture points the
 * stored journal folder at m_journal and hands out m_data as the data folder; which of the two
 * holds entries afterwards shows how the recording was done.
 */
#include "saving/batch_export.h"

#include <thread>

#include <gtest/gtest.h>

#include "runtime/working_folders.h"
#include "saving/export_journal.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using model::SaveErrorKind;
using prv::testing::TempDir;
using namespace prv::saving::testing;

// Runs the job on a thread of its own, as the blocking pool would (the job
// lowers its thread's priority for good).
Saved<model::ExportReport> run_here(std::function<Saved<model::ExportReport>()> job) {
    Saved<model::ExportReport> answer;
    // The join comes before the return, so the captured references stay valid and the answer is
    // complete when it is read.
    std::thread([&] { answer = job(); }).join();
    return answer;
}

class BatchExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Named after the running test so that tests do not find each other's staged files. This
        // is no TempDir, so TearDown removes it by hand.
        m_staging = staging_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        replace_export_journal_dir_for_testing(m_journal.path());
    }
    void TearDown() override {
        // The journal folder is shared by the whole process, and m_journal is deleted with the
        // fixture.
        replace_export_journal_dir_for_testing(std::nullopt);
        std::filesystem::remove_all(m_staging);
    }
    model::CompressionResult staged(const std::string& name) {
        // The content is JPEG whatever the name says. A result staged as "c.gif" serves as the
        // photo that does not get saved.
        write_bytes(m_staging / name, jpeg_bytes());
        model::CompressionResult r;
        r.compressedPath = (m_staging / name).string();
        return r;
    }
    ExportArguments arguments(std::vector<model::CompressionResult> results) {
        return {m_destination.path().string(), std::move(results), std::nullopt, {}, {}};
    }

    std::filesystem::path m_staging;
    TempDir m_data;
    TempDir m_journal;
    TempDir m_destination;
};

TEST_F(BatchExportTest, RecordsEverySavedPathOnceWithTheDataFolder) {
    auto report = export_compressed_images(arguments({staged("a.jpg"), staged("b.jpg"), staged("c.gif")}), run_here,
                                           [&] { return Result<std::filesystem::path>(m_data.path()); });
    ASSERT_TRUE(report);
    // The photo that was not saved has an outcome as well, but the journal below holds just the
    // two saved paths.
    ASSERT_EQ(report->outcomes.size(), 3u);
    const ExportedPathSet journal = read_exported_paths(m_data.path());
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_TRUE(path_in_exported_set(report->outcomes[0].saveResult->finalPath, journal));
    // Recording the batch in the data folder must replace recording through the stored folder, or
    // paths would be written down twice.
    EXPECT_TRUE(read_exported_paths(m_journal.path()).empty());
    EXPECT_TRUE(std::filesystem::exists(m_data / "manifests/pravolin_manifest.json"));
}

TEST_F(BatchExportTest, WithoutADataFolderRecordsOneByOneAndWritesNoManifest) {
    ::testing::internal::CaptureStderr();
    auto report = export_compressed_images(arguments({staged("a.jpg"), staged("b.jpg")}), run_here,
                                           [] { return Result<std::filesystem::path>(fail("no data folder")); });
    // A missing data folder costs the manifest and one line on stderr, not the export. The paths
    // then go to the stored journal folder instead.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[pravolin] batch manifest app data directory resolution failed (informational only; output files "
              "unaffected): no data folder\n");
    ASSERT_TRUE(report);
    EXPECT_EQ(read_exported_paths(m_journal.path()).size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(m_data / "manifests"));
}

TEST_F(BatchExportTest, NothingSavedLeavesTheJournalAlone) {
    // An empty batch and a batch whose one photo is not saved both give a report rather than an
    // error, and neither creates a journal file.
    for (auto results : {std::vector<model::CompressionResult>{}, std::vector<model::CompressionResult>{staged("x.gif")}}) {
        auto report = export_compressed_images(arguments(results), run_here,
                                               [&] { return Result<std::filesystem::path>(m_data.path()); });
        ASSERT_TRUE(report);
        EXPECT_FALSE(std::filesystem::exists(m_data / k_export_journal_file_name));
    }
}

TEST_F(BatchExportTest, RejectsWithTheJobsError) {
    // This runner drops the job and answers with an error, as a broken worker would. The error
    // must reach the caller unchanged.
    const auto failing = [](std::function<Saved<model::ExportReport>()>) -> Saved<model::ExportReport> {
        return refuse(SaveErrorKind::unknown, "Save worker failed: gone");
    };
    auto report = export_compressed_images(arguments({staged("a.jpg")}), failing,
                                           [&] { return Result<std::filesystem::path>(m_data.path()); });
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), (model::SaveError{SaveErrorKind::unknown, "Save worker failed: gone"}));

    ExportArguments too_long = arguments({staged("b.jpg")});
    // Here the job does run. The destination has 1 + 300 = 301 characters, so the export as a
    // whole is refused instead of listing a failed outcome for the photo.
    too_long.destination = "/" + std::string(300, 'x');
    auto refused = export_compressed_images(too_long, run_here, [&] { return Result<std::filesystem::path>(m_data.path()); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, SaveErrorKind::path_too_long);
}

}  // namespace
}  // namespace prv::saving
