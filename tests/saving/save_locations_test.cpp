/*
 * Checks the write probe and the list of suggested save folders. The probe tries a folder by
 * creating, writing, flushing and deleting a file, and reports the step that failed; injected
 * faults bring about the failures that are hard to produce on a real disk. Discovery takes its
 * saved, pictures and downloads folders from functions, so the test can supply temporary paths in
 * place of the user's own. Both are also checked for what they leave behind on disk.
 */
#include "saving/save_locations.h"

#include <cerrno>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "saving_test_support.h"

namespace prv::saving {
namespace {

using model::ProbeCategory;
using prv::testing::TempDir;
using namespace prv::saving::testing;

TEST(WriteProbe, Categories) {
    using platform::FileOp;
    TempDir dir;
    write_text(dir / "file.txt", "x");
    std::filesystem::create_directories(dir / "there");
    // The rows share one temporary folder and run in order, several of them on the same subfolder,
    // so what one row leaves there is visible to the next.
    static const struct {
        const char* name;
        std::string path;
        CreateMissing create;
        // Empty where the real file system alone gives the expected category.
        std::optional<platform::InjectedFault> fault;
        ProbeCategory expected;
    } cases[] = {
        {"writable folder", (dir / "there").string(), CreateMissing::no, std::nullopt, ProbeCategory::writable},
        {"missing folder created", (dir / "new/deeper").string(), CreateMissing::yes, std::nullopt, ProbeCategory::writable},
        {"missing folder not created", (dir / "absent").string(), CreateMissing::no, std::nullopt, ProbeCategory::invalid_path},
        {"empty text", "", CreateMissing::yes, std::nullopt, ProbeCategory::invalid_path},
        {"a file", (dir / "file.txt").string(), CreateMissing::yes, std::nullopt, ProbeCategory::path_is_file},
        {"below a file", (dir / "file.txt/sub").string(), CreateMissing::yes, std::nullopt, ProbeCategory::create_failed},
        {"creation refused", (dir / "ro/x").string(), CreateMissing::yes, platform::InjectedFault{FileOp::mkdir, EACCES},
         ProbeCategory::create_failed},
        {"no right to create files", (dir / "there").string(), CreateMissing::no,
         platform::InjectedFault{FileOp::open, EACCES}, ProbeCategory::write_failed},
        {"disk full while writing", (dir / "there").string(), CreateMissing::no,
         platform::InjectedFault{FileOp::write, ENOSPC}, ProbeCategory::write_failed},
        {"flush fails", (dir / "there").string(), CreateMissing::no, platform::InjectedFault{FileOp::fsync, EIO},
         ProbeCategory::sync_failed},
        {"delete fails", (dir / "there").string(), CreateMissing::no, platform::InjectedFault{FileOp::unlink, EBUSY},
         ProbeCategory::delete_failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model::WriteProbeResult result;
        if (c.fault) {
            // The fault lives only as long as this block, so the directory checks below run
            // without it.
            platform::ScopedFault fault(*c.fault);
            result = probe_write_access(c.path, c.create);
        } else {
            result = probe_write_access(c.path, c.create);
        }
        // The flag must be true for the writable category and false for all others.
        EXPECT_EQ(result, (model::WriteProbeResult{c.expected == ProbeCategory::writable, c.expected}));
        // After a failed delete the probe file may remain, so that row is left out; it comes last
        // because a later row on the same folder would find the leftover. The directory test is
        // needed because iterating over a missing path or a file would throw.
        if (c.expected != ProbeCategory::delete_failed && std::filesystem::is_directory(c.path)) {
            EXPECT_TRUE(names_in(c.path).empty());  // the probe file is gone
        }
    }
    // The folder exists and no fault is active here, so this fixes the JSON form of a success.
    EXPECT_EQ(model::to_json(probe_write_access((dir / "there").string(), CreateMissing::no)),
              R"({"writable":true,"category":"writable"})");
}

// Wraps plain values as the functions discovery expects. The lambdas capture copies, so they stay
// valid after the parameters are gone; nullopt stands for a source with no folder to offer.
LocationSources sources(std::optional<std::string> saved, std::optional<std::string> pictures,
                        std::optional<std::string> downloads) {
    return {[saved] { return saved; }, [pictures] { return pictures; }, [downloads] { return downloads; }};
}

TEST(SaveLocations, Discovery) {
    TempDir dir;
    const std::string pictures = (dir / "Pictures").string();
    const std::string downloads = (dir / "Downloads").string();
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(downloads);
    write_text(dir / "shoot/a.jpg", "x");
    write_text(dir / "shoot/b.jpg", "x");
    write_text(dir / "real/c.jpg", "x");
    // The photo behind this link exists, so its row shows that a source reached through a linked
    // folder is not suggested.
    std::filesystem::create_directory_symlink(dir / "real", dir / "via-link");
    write_text(dir / "Downloads/d.jpg", "x");
    std::filesystem::create_directories(dir / "afolder");
    const std::string shoot = (dir / "shoot").string();

    using Locations = std::vector<model::SaveLocation>;
    static const struct {
        const char* name;
        LocationSources sources;
        std::optional<std::vector<std::string>> source_paths;
        // Order matters: saved folder, Pictures, Downloads, then source folders. In these rows the
        // last flag is true only for the first entry whose other flag is true, so Pictures takes
        // it when the saved folder is empty. Two photos from shoot give one entry, and DOWNLOADS
        // adds none because it matches Downloads apart from case.
        Locations expected;
    } cases[] = {
        {"no settings value, no sources", sources(std::nullopt, pictures, downloads), std::nullopt,
         {{"Pictures", pictures, true, true}, {"Downloads", downloads, true, false}}},
        {"two photos in one folder, one in Downloads in other case", sources(std::nullopt, pictures, downloads),
         std::vector<std::string>{shoot + "/a.jpg", shoot + "/b.jpg", (dir / "DOWNLOADS").string() + "/d.jpg"},
         {{"Pictures", pictures, true, true}, {"Downloads", downloads, true, false}, {"Source folder", shoot, true, false}}},
        {"unsuitable sources give nothing", sources(std::nullopt, std::nullopt, std::nullopt),
         std::vector<std::string>{(dir / "via-link/c.jpg").string(), (dir / "shoot/gone.jpg").string(), "shoot/a.jpg",
                                  "//server/share/a.jpg", (dir / "afolder").string(), "/"},
         {}},
        {"a saved folder that no longer exists is probed through its parent",
         sources((dir / "gone-out").string(), std::nullopt, std::nullopt), std::nullopt,
         {{"Saved output folder", (dir / "gone-out").string(), true, true}}},
        {"an empty saved folder", sources(std::string(), pictures, std::nullopt), std::nullopt,
         {{"Saved output folder", "", false, false}, {"Pictures", pictures, true, true}}},
        {"nothing writable", sources((dir / "x/y/z").string(), std::nullopt, std::nullopt), std::nullopt,
         {{"Saved output folder", (dir / "x/y/z").string(), false, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discover_save_locations(c.source_paths, c.sources), c.expected);
    }
    // The parent of gone-out exists, so the folder is reported as usable, while x/y/z has no
    // parent and is not. Neither may be created by the check.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone-out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

}  // namespace
}  // namespace prv::saving
