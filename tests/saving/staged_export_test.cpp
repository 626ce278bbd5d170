/*
 * Runs batches of staged results through commit_staged_outputs on temporary folders. Each test
 * starts from job(), adds results and maps, and compares the outcomes with the files at the
 * destination and with the manifest. A photo that fails gets an error in its own outcome and the
 * others go on, while a refused destination fails the whole call. The open hook and the settings
 * file outlive a single export, so the tests that set them also clear them.
 */
#include "saving/staged_export.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/settings_store.h"
#include "platform/threads.h"
#include "runtime/file_helpers.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using model::SaveErrorKind;
using prv::testing::TempDir;
using namespace prv::saving::testing;

// Both slashes separate, and empty or "." parts are dropped. A ".." anywhere, a leading separator,
// a drive prefix or a NUL byte makes the value unsafe. An empty list is a valid answer and means
// the destination folder itself, unlike nullopt. Only a single letter before the colon counts as a
// drive, so ab:c is an ordinary name.
TEST(StagedExport, RelativeFolderValues) {
    using Parts = std::vector<std::string>;
    static const struct {
        // A view with a given length can carry the NUL in the last row: 5 + 1 + 3 = 9 characters.
        // Built from the bare literal it would end at the NUL and be the valid name Shoes.
        std::string_view value;
        std::optional<Parts> parts;  // none: unsafe
    } cases[] = {
        {"Shoes\\Red", Parts{"Shoes", "Red"}},
        {"Shoes/Red", Parts{"Shoes", "Red"}},
        {".\\Shoes", Parts{"Shoes"}},
        {"Shoes\\\\Red\\", Parts{"Shoes", "Red"}},
        {"a/./b", Parts{"a", "b"}},
        {"", Parts{}},
        {".", Parts{}},
        {"..", std::nullopt},
        {"..\\x", std::nullopt},
        {"a/../b", std::nullopt},
        {"\\root", std::nullopt},
        {"/root", std::nullopt},
        {"\\\\server\\share", std::nullopt},
        {"C:", std::nullopt},
        {"c:Shoes", std::nullopt},
        {"C:\\Shoes", std::nullopt},
        {"ab:c", Parts{"ab:c"}},
        {std::string_view("Shoes\0Red", 9), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(safe_relative_components(c.value), c.parts);
    }
}

// Holds a data folder with the staging folder inside it, and a separate destination. The manifest
// folder is not created here, so its presence later shows that an export wrote one.
class StagedExportTest : public ::testing::Test {
protected:
    // Leaves the results, both maps and strip_exif unset. A job without strip_exif takes the flag
    // from the settings.
    StagedExport job() const {
        StagedExport j;
        j.destination = m_destination.path().string();
        j.manifest_folder = m_data / "manifests";
        j.staging_folder = m_staging;
        return j;
    }
    model::CompressionResult staged(const std::string& name, const Bytes& bytes, const std::string& sha = "src-sha") {
        write_bytes(m_staging / name, bytes);
        return result_for((m_staging / name).string(), sha);
    }
    // Describes a result without creating its file, which the tests use for missing and outside
    // paths. The sizes are fixed at 400 and 100 whatever the real file holds, so the expected
    // ratio is 100 / 400 = 0.25.
    static model::CompressionResult result_for(const std::string& path, const std::string& sha = "src-sha") {
        model::CompressionResult r;
        r.originalPath = "/photos/" + std::filesystem::path(path).filename().string();
        r.compressedPath = path;
        r.originalSize = 400;
        r.compressedSize = 100;
        r.originalSha256 = sha;
        return r;
    }
    nlohmann::json manifest() const { return nlohmann::json::parse(read_text(m_data / "manifests/pravolin_manifest.json")); }
    // Looks for the folder and not the file, so even an empty manifest folder made for nothing
    // would be noticed.
    bool has_manifest() const { return std::filesystem::exists(m_data / "manifests"); }

    // Stands first so that data_dir() has been called before the test body runs and an export
    // looks up the settings.
    const std::filesystem::path& m_settings_ready = data_dir();
    TempDir m_root;
    // Members are initialised in the order of their declaration, so m_root has to come before the
    // two paths built from it.
    std::filesystem::path m_data = m_root / "data";
    std::filesystem::path m_staging = m_root / "data/images/output";
    TempDir m_destination;
};

// One batch mixes a renamed photo, one for a subfolder, one with an unsupported extension and a
// repeat of the first. The outcomes and the manifest must both keep the request's order, failures
// included, so that index i means the same photo in each.
TEST_F(StagedExportTest, SavesEachResultInOrderWithItsManifestEntry) {
    StagedExport j = job();
    j.results = {staged("a_compressed.jpg", jpeg_bytes(100)), staged("b_compressed.png", png_bytes(80), ""),
                 staged("c_compressed.gif", jpeg_bytes(30))};
    // The rename is found by the compressed path, so it applies to both copies. Both ask for
    // hero.jpg, and the later one becomes hero (1).jpg.
    j.results.push_back(j.results[0]);  // the same staged output twice
    j.relative_path_map = {{j.results[1].compressedPath, "Shoes\\Red"}};
    j.rename_map = {{j.results[0].compressedPath, "hero"}};
    j.strip_exif = false;
    auto report = commit_staged_outputs(j);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->outcomes.size(), 4u);
    EXPECT_FALSE(report->cleanupWarning);
    const std::string dest = m_destination.path().string();
    const auto& o = report->outcomes;
    EXPECT_EQ(o[0].compressedPath, j.results[0].compressedPath);
    EXPECT_EQ(o[0].saveResult, (model::SaveResult{dest + "/hero.jpg", dest + "/hero.jpg", false, std::nullopt}));
    EXPECT_EQ(o[1].saveResult,
              (model::SaveResult{dest + "/Shoes/Red/b_compressed.png", dest + "/Shoes/Red/b_compressed.png", false,
                                 std::nullopt}));
    // The unsupported photo fails alone; the one after it is still saved.
    EXPECT_EQ(o[2].saveError, (model::SaveError{SaveErrorKind::unsupported_format, "Unsupported format: gif"}));
    EXPECT_EQ(o[3].saveResult, (model::SaveResult{dest + "/hero.jpg", dest + "/hero (1).jpg", true, std::nullopt}));
    EXPECT_EQ(read_bytes(dest + "/Shoes/Red/b_compressed.png"), png_bytes(80));
    EXPECT_EQ(read_bytes(dest + "/hero (1).jpg"), jpeg_bytes(100));
    // Staged outputs are left as they were.
    EXPECT_EQ(read_bytes(j.results[0].compressedPath), jpeg_bytes(100));

    const auto files = manifest()["files"];
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0]["status"], "success");
    // The manifest names the staged path here, not the renamed file at the destination.
    EXPECT_EQ(files[0]["output_path"], j.results[0].compressedPath);
    EXPECT_EQ(files[0]["output_sha256"], runtime::sha256_bytes_hex(jpeg_bytes(100)));
    EXPECT_EQ(files[0]["compression_ratio"], 0.25);
    EXPECT_EQ(files[0]["exif_stripped"], false);
    // This result was given an empty original hash, which the manifest replaces with a word
    // instead of leaving the field blank.
    EXPECT_EQ(files[1]["original_sha256"], "unspecified");
    EXPECT_EQ(files[2]["status"], "failed");
    // A failed photo keeps its place in the list, but its output path is empty.
    EXPECT_EQ(files[2]["output_path"], "");
    EXPECT_EQ(files[3]["status"], "success");
}

TEST_F(StagedExportTest, ManyPhotosKeepRequestOrderAndNumbering) {
    // Photos are flushed side by side in groups; the names a clash hands out
    // must still follow the order of the request, across the groups.
    StagedExport j = job();
    const auto same = staged("same_compressed.jpg", jpeg_bytes(64));
    for (int i = 0; i < 150; ++i) {
        // Every third photo, from index 1 on, has a name of its own, which makes 50. The other 100
        // share one staged file, so their names must run from the plain one up to (99).
        j.results.push_back(i % 3 == 1 ? staged("p" + std::to_string(i) + "_compressed.webp", webp_bytes()) : same);
    }
    auto report = commit_staged_outputs(j);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->outcomes.size(), j.results.size());
    const std::string dest = m_destination.path().string();
    int clashes = 0;
    for (std::size_t i = 0; i < j.results.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& outcome = report->outcomes[i];
        ASSERT_TRUE(outcome.saveResult);
        EXPECT_EQ(outcome.compressedPath, j.results[i].compressedPath);
        if (i % 3 == 1) {
            EXPECT_EQ(outcome.saveResult->finalPath, dest + "/p" + std::to_string(i) + "_compressed.webp");
            continue;
        }
        // The first shared photo gets the plain name and each later one the next number: index 0
        // is plain, index 2 gets (1), index 3 gets (2) and index 5 gets (3). Names handed out in
        // the order in which the writes finish would break this.
        const std::string expected =
            clashes == 0 ? dest + "/same_compressed.jpg" : dest + "/same_compressed (" + std::to_string(clashes) + ").jpg";
        EXPECT_EQ(outcome.saveResult->finalPath, expected);
        EXPECT_EQ(read_bytes(expected), jpeg_bytes(64));
        ++clashes;
    }
    EXPECT_EQ(manifest()["files"].size(), j.results.size());
}

// Each bad path is exported together with a good one, so every case also shows that a refusal does
// not stop the rest of the batch.
TEST_F(StagedExportTest, StagingChecks) {
    const auto inside = staged("real_compressed.jpg", jpeg_bytes());
    TempDir outside;
    write_bytes(outside / "theirs.jpg", jpeg_bytes());
    std::filesystem::create_directories(m_staging / "folder.jpg");
    // The link leads to a valid file inside staging, so it can be refused only for being a link.
    std::filesystem::create_symlink(m_staging / "real_compressed.jpg", m_staging / "link_compressed.jpg");
    std::filesystem::create_directories(m_root / "elsewhere");
    write_bytes(m_root / "elsewhere/x_compressed.jpg", jpeg_bytes());
    // The file below this folder is a plain one and its path begins with the staging folder, but
    // it really lies elsewhere. Checking only the last part of the path would let it through.
    std::filesystem::create_directory_symlink(m_root / "elsewhere", m_staging / "linked-folder");
    ASSERT_EQ(::mkfifo((m_staging / "pipe_compressed.jpg").c_str(), 0600), 0);
    static const struct {
        const char* name;
        std::string path;
        model::SaveError error;
    } cases[] = {
        {"a file outside staging", (outside / "theirs.jpg").string(),
         {SaveErrorKind::staging_refused, "Staged output is outside the staging directory."}},
        {"a folder", (m_staging / "folder.jpg").string(),
         {SaveErrorKind::staging_refused, "Staged output must be a regular, non-linked file."}},
        {"the staging folder itself", m_staging.string(),
         {SaveErrorKind::staging_refused, "Staged output must be a regular, non-linked file."}},
        {"a link into staging", (m_staging / "link_compressed.jpg").string(),
         {SaveErrorKind::staging_refused, "Staged output must be a regular, non-linked file."}},
        {"below a linked folder", (m_staging / "linked-folder/x_compressed.jpg").string(),
         {SaveErrorKind::staging_refused, "Staged output must be a regular, non-linked file."}},
        {"missing", (m_staging / "gone.jpg").string(),
         {SaveErrorKind::source_missing, "inspect staged output: No such file or directory (os error 2)"}},
        {"a FIFO", (m_staging / "pipe_compressed.jpg").string(),
         {SaveErrorKind::staging_refused, "Staged output must be a regular, non-linked file."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedExport j = job();
        j.results = {result_for(c.path), inside};
        auto report = commit_staged_outputs(j);
        ASSERT_TRUE(report);
        ASSERT_EQ(report->outcomes.size(), 2u);
        EXPECT_EQ(report->outcomes[0].saveError, c.error);
        EXPECT_FALSE(report->outcomes[0].saveResult);
        // Only success is checked and not the name, because the good photo goes to the same
        // destination in each case and is numbered after the first.
        EXPECT_TRUE(report->outcomes[1].saveResult);
    }
    EXPECT_EQ(read_bytes(outside / "theirs.jpg"), jpeg_bytes());
}

TEST_F(StagedExportTest, StagingRootMustBeAPlainFolder) {
    const auto photo = staged("p_compressed.jpg", jpeg_bytes());
    // The link leads to the real staging folder, which holds the photo, so the root is refused for
    // being a link and not for what it contains.
    std::filesystem::create_directory_symlink(m_staging, m_root / "staging-link");
    static const struct {
        const char* name;
        std::filesystem::path root;
        model::SaveError error;
    } cases[] = {
        {"linked root", m_root / "staging-link",
         {SaveErrorKind::staging_refused, "Staging root must be a local, non-linked directory."}},
        {"root is a file", m_staging / "p_compressed.jpg",
         {SaveErrorKind::staging_refused, "Staging root must be a local, non-linked directory."}},
        {"missing root", m_root / "none",
         {SaveErrorKind::source_missing, "inspect staging directory: No such file or directory (os error 2)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StagedExport j = job();
        j.staging_folder = c.root;
        j.results = {photo};
        auto report = commit_staged_outputs(j);
        // A bad staging root does not fail the call: the error is reported on the photo's outcome.
        ASSERT_TRUE(report);
        EXPECT_EQ(report->outcomes[0].saveError, c.error);
    }
}

// The photo passes the first check as a plain file, and the hook then replaces it just before the
// open. The three replacements must end in the same error, with nothing at the destination.
TEST_F(StagedExportTest, SwapBetweenCheckAndOpenIsRefused) {
    write_bytes(m_root / "secret.jpg", jpeg_bytes(100, 2));
    const std::filesystem::path secret = m_root / "secret.jpg";
    const struct {
        const char* name;
        std::function<void(const std::string&)> swap;
    } cases[] = {
        // O_NOFOLLOW refuses the link at the open itself.
        {"a link", [&secret](const std::string& path) { std::filesystem::create_symlink(secret, path); }},
        // These open, but the handle says they are no plain file.
        {"a folder", [](const std::string& path) { std::filesystem::create_directories(path); }},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto photo = staged("swap_compressed.jpg", jpeg_bytes(100, 1));
        set_before_open_hook_for_testing([&](const std::string& path) {
            std::filesystem::remove(path);
            c.swap(path);
        });
        StagedExport j = job();
        j.results = {photo};
        auto report = commit_staged_outputs(j);
        // The hook refers to variables of this round of the loop, so it must be gone before they
        // are.
        set_before_open_hook_for_testing(nullptr);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->outcomes[0].saveError,
                  (model::SaveError{SaveErrorKind::staging_refused,
                                    "Staged output changed or became linked while being opened."}));
        EXPECT_TRUE(names_in(m_destination.path()).empty());
        // Works for a link, a folder or a FIFO, and removes a link without touching its target. If
        // the link stayed, the next round's staged() could write through it into secret.jpg.
        std::filesystem::remove_all(photo.compressedPath);
    }
    EXPECT_EQ(read_bytes(m_root / "secret.jpg"), jpeg_bytes(100, 2));
}

// A manifest is written as soon as one photo gets past the subfolder step, even if that photo then
// fails. With no photos, or with all of them stopped at that step, not even its folder is made.
TEST_F(StagedExportTest, ManifestRules) {
    const auto good = staged("m_compressed.jpg", jpeg_bytes());
    {
        SCOPED_TRACE("empty results: no outcomes, no manifest");
        StagedExport j = job();
        auto report = commit_staged_outputs(j);
        ASSERT_TRUE(report);
        EXPECT_TRUE(report->outcomes.empty());
        EXPECT_EQ(model::to_json(*report), R"({"outcomes":[],"cleanupWarning":false})");
        EXPECT_FALSE(has_manifest());
    }
    {
        SCOPED_TRACE("every result failing at the subfolder: no manifest");
        StagedExport j = job();
        j.results = {good};
        // The parent step makes the folder value unsafe. This is reported with the kind
        // path_too_long, so the message is what gives the real reason.
        j.relative_path_map = {{good.compressedPath, "..\\up"}};
        auto report = commit_staged_outputs(j);
        ASSERT_TRUE(report);
        EXPECT_EQ(report->outcomes[0].saveError,
                  (model::SaveError{SaveErrorKind::path_too_long, "Source-relative output folder was not safe."}));
        EXPECT_FALSE(has_manifest());
    }
    {
        SCOPED_TRACE("failures past the subfolder are listed; without settings the strip flag is true");
        StagedExport j = job();
        j.results = {result_for((m_staging / "missing.jpg").string()), result_for("/elsewhere/x.jpg", "")};
        auto report = commit_staged_outputs(j);
        ASSERT_TRUE(report);
        const auto files = manifest()["files"];
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0]["status"], "failed");
        EXPECT_EQ(files[1]["original_sha256"], "unspecified");
        EXPECT_EQ(files[0]["exif_stripped"], true);
        EXPECT_EQ(files[1]["exif_stripped"], true);
    }
}

// A value given in the job wins over the settings. Without one the settings decide, and a null or
// a missing file counts as true.
TEST_F(StagedExportTest, StripFlagComesFromTheSettingsWhenNotGiven) {
    const std::filesystem::path settings = *model::settings_store_folder() / "settings.json";
    static const struct {
        const char* name;
        std::optional<bool> given;
        const char* settings_file;  // nullptr: none
        bool recorded;
    } cases[] = {
        {"given false", false, R"({"strip_exif":true})", false},
        {"given true", true, R"({"strip_exif":false})", true},
        {"settings say false", std::nullopt, R"({"strip_exif":false})", false},
        {"settings hold null", std::nullopt, R"({"strip_exif":null})", true},
        {"no settings file", std::nullopt, nullptr, true},
    };
    const auto photo = staged("s_compressed.jpg", jpeg_bytes());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a manifest from the case before could be read in place of the new one.
        std::filesystem::remove_all(m_data / "manifests");
        std::filesystem::remove(settings);
        if (c.settings_file != nullptr) write_text(settings, c.settings_file);
        StagedExport j = job();
        j.strip_exif = c.given;
        j.results = {photo};
        ASSERT_TRUE(commit_staged_outputs(j));
        EXPECT_EQ(manifest()["files"][0]["exif_stripped"], c.recorded);
    }
    // Other tests count on there being no settings file: ManifestRules expects the strip flag to
    // be true without one.
    std::filesystem::remove(settings);
}

TEST_F(StagedExportTest, DestinationRefusedByTheGuard) {
    StagedExport j = job();
    // One slash and 240 letters make the 241 characters named in the message. The destination is
    // checked for the whole batch, so the call itself fails and there are no outcomes and no
    // manifest.
    j.destination = "/" + std::string(240, 'd');
    j.results = {staged("x_compressed.jpg", jpeg_bytes())};
    auto report = commit_staged_outputs(j);
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().kind, SaveErrorKind::path_too_long);
    EXPECT_EQ(report.error().message.rfind("Path is too long (241)", 0), 0u);
    EXPECT_FALSE(has_manifest());
}

TEST_F(StagedExportTest, JobLowersOnlyItsOwnThread) {
    const int before = platform::current_thread_nice();
    int inside = before;
    // The job runs in a thread of its own because its lower priority remains after it returns, and
    // a thread without privileges usually cannot raise its priority again. A higher nice value
    // means a lower priority, so inside must end up above before.
    std::thread worker([&] {
        StagedExport j = job();
        (void)export_job(j);
        inside = platform::current_thread_nice();
    });
    worker.join();
    EXPECT_GT(inside, before);
    EXPECT_EQ(platform::current_thread_nice(), before);
}

}  // namespace
}  // namespace prv::saving
