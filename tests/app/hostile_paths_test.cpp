// Every command that takes a path, given one holding a NUL: the call is
// refused before anything reaches the file system. A path cut short at the
// NUL would name another file (or a folder to create), so each case makes
// the text before the NUL something the command would act on, and the
// playground must be left exactly as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/detail/commands.h"
#include "command_test_support.h"
#include "model/settings_store.h"
#include "runtime/working_folders.h"
#include "saving/export_journal.h"
#include "support/temp_dir.h"

namespace prv::app {
namespace {

namespace fs = std::filesystem;

using nlohmann::json;
using testing::answer;
using testing::Outcome;
using testing::rejection_text;

// Every file and folder below `root`, with the bytes of each file.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
    // Each entry pairs a path with its bytes, so comparing two of these lists shows a file added,
    // removed or changed.
    std::vector<std::pair<std::string, std::string>> tree;
    // A root that does not exist counts as an empty tree. Without this check the directory
    // iterator would throw.
    if (!fs::exists(root)) return tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string bytes;
        // A folder is listed too, with empty bytes, so a folder made by mistake shows up even when
        // no file was written in it.
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            // Stream buffer iterators take the bytes as they are, whitespace included.
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        tree.emplace_back(entry.path().string(), std::move(bytes));
    }
    // Directory iteration has no set order. Sorting lets two snapshots of an unchanged tree
    // compare equal.
    std::sort(tree.begin(), tree.end());
    return tree;
}

// Builds the argument error with only the key and the command filled in. Callers wrap it in
// rejection_text, while the saving commands in the table answer error objects instead and do not
// use it.
std::string refused(const std::string& key, const std::string& command) {
    return "invalid args `" + key + "` for command `" + command +
           "`: the path holds a NUL character, which no path can hold";
}

// Sets up real files and folders, runs each case against them, and compares snapshots taken before
// and after. One shared playground is enough because no case may change it.
TEST(HostilePaths, EveryPathArgumentHoldingANulIsRefusedBeforeTheFileSystem) {
    const fs::path& data = testing::data_dir();
    prv::testing::TempDir play;
    prv::testing::TempDir journal;
    // Points the export journal at an empty folder, so that a single recorded save would be
    // visible at the end.
    saving::replace_export_journal_dir_for_testing(journal.path());
    const fs::path staged = runtime::working_output_dir() / "shoe_compressed.jpg";
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // command looks for them. The hyphen after \xD8 also matters: a hex escape takes every hex
    // digit that follows, so an "a" placed there would become part of it.
    std::ofstream(staged, std::ios::binary) << "\xFF\xD8-a-jpeg-\xFF\xD9";
    std::ofstream(play / "photo.jpg", std::ios::binary) << "\xFF\xD8-theirs-\xFF\xD9";
    int opened_folders = 0;
    // Stands in for opening a folder and only counts the calls. It holds a reference to the local
    // counter, so it must be taken out again before the test returns.
    detail::set_folder_opener([&opened_folders](const fs::path&) -> Result<void> {
        ++opened_folders;
        return {};
    });

    // A NUL and what follows it: cut there, each text names something real.
    const auto cut = [](const fs::path& before, const std::string& after = "x") {
        // The NUL is added as a counted string, because a "\0" literal would be read as empty text
        // and vanish. With "/p/a" and the default tail the result is six characters: four, the
        // NUL, then "x". An empty tail leaves the NUL as the last character.
        return before.string() + std::string(1, '\0') + after;
    };
    // Valid options, so that the path is the one thing wrong with the payload.
    const std::string options = R"({"quality":80,"format":"webp_lossy"})";
    const auto result = [](const std::string& compressed) {
        // A complete result whose numbers agree (400 down to 100 is 75 percent), so that only
        // `compressedPath` varies between cases.
        return json{{"originalPath", "/p/shoe.jpg"}, {"compressedPath", compressed}, {"originalSize", 400},
                    {"compressedSize", 100},        {"reductionPercent", 75.0},       {"compressedWidth", 1},
                    {"compressedHeight", 1},        {"alreadyOptimised", false},       {"runId", 1}};
    };
    // The export reports these two errors inside an outcome for the file concerned, and the call
    // as a whole still succeeds.
    const std::string nul_staged_error =
        R"({"kind":"staging_refused","message":"The staged output's path holds a NUL character, which no path can hold."})";
    const std::string unsafe_subfolder =
        R"({"kind":"path_too_long","message":"Source-relative output folder was not safe."})";

    // Each row is one call and its exact answer. Where a list holds a good path beside a bad one,
    // as for `sourcePaths`, the whole call is refused. The last export row differs: it gives each
    // result its own error.
    const struct {
        const char* command;
        json payload;
        Outcome outcome;
    } cases[] = {
        {"open_folder", {{"path", cut(play.path())}}, rejection_text(refused("path", "open_folder"))},
        {"folder_has_files", {{"path", cut(play.path())}}, rejection_text(refused("path", "folder_has_files"))},
        {"check_existing_files", {{"destination", cut(play.path())}},
         rejection_text(refused("destination", "check_existing_files"))},
        {"probe_writable_folder", {{"path", cut(play / "made")}},
         rejection_text(refused("path", "probe_writable_folder"))},
        {"discover_save_locations", {{"sourcePaths", {(play / "photo.jpg").string(), cut(play / "photo.jpg")}}},
         rejection_text(refused("sourcePaths", "discover_save_locations"))},
        {"deduplicate_path", {{"basePath", cut(play / "photo.jpg")}},
         rejection_text(refused("basePath", "deduplicate_path"))},
        {"set_vault_settings",
         {{"vaultEnabled", true}, {"backupPath", cut(play / "vault")}, {"verificationMethod", "checksum"}},
         rejection_text(refused("backupPath", "set_vault_settings"))},
        {"inspect_image_file", {{"path", cut(play / "photo.jpg")}},
         rejection_text(refused("path", "inspect_image_file"))},
        {"scan_image_folder", {{"path", cut(play.path())}}, rejection_text(refused("path", "scan_image_folder"))},
        {"preflight_images", {{"paths", {cut(play / "photo.jpg")}}, {"options", json::parse(options)}},
         rejection_text(refused("paths", "preflight_images"))},
        {"handle_images",
         {{"images", {{{"data", ""}, {"filename", "photo.jpg"}, {"path", cut(play / "photo.jpg", ".png")}}}},
          {"options", json::parse(options)}},
         rejection_text(refused("images", "handle_images"))},
        {"save_settings", {{"settings", {{"output_folder", cut(play / "out")}}}},
         rejection_text(refused("settings", "save_settings"))},
        {"handle_compression",
         {{"runId", 1}, {"emitMachineModeEvent", false}, {"settingsOverride", {{"backup_path", cut(play / "vault")}}}},
         rejection_text(refused("settingsOverride", "handle_compression"))},
        // The saving commands answer save errors, whose kinds the page reads.
        {"save_single_compressed_image",
         {{"compressedPath", cut(staged, "")}, {"destinationPath", (play / "new.jpg").string()}, {"renameMap", json::object()}},
         Outcome{false,
                 R"({"kind":"staging_refused","message":"The path of the file to save holds a NUL character, which no path can hold."})"}},
        {"save_single_compressed_image",
         {{"compressedPath", staged.string()}, {"destinationPath", cut(play / "evil.png", ".jpg")},
          {"renameMap", json::object()}},
         Outcome{false,
                 R"({"kind":"path_too_long","message":"The destination path holds a NUL character, which no path can hold."})"}},
        {"export_compressed_images",
         {{"destination", cut(play / "sub")}, {"results", {result(staged.string())}}, {"renameMap", json::object()},
          {"relativePathMap", json::object()}},
         Outcome{false,
                 R"({"kind":"path_too_long","message":"The destination path holds a NUL character, which no path can hold."})"}},
        {"export_compressed_images",
         {{"destination", play.path().string()},
          {"results", {result(cut(staged, "")), result(staged.string())}},
          {"renameMap", json::object()},
          {"relativePathMap", {{staged.string(), cut("sub")}}}},
         answer(R"({"outcomes":[{"compressedPath":)" + json(cut(staged, "")).dump() + R"(,"saveError":)" +
                nul_staged_error + R"(},{"compressedPath":)" + json(staged.string()).dump() + R"(,"saveError":)" +
                unsafe_subfolder + R"(}],"cleanupWarning":false})")},
    };

    // Taken after the fixtures are written, so they belong to the expected state.
    const auto before = tree_of(play.path());
    const auto data_before = tree_of(data);
    for (const auto& c : cases) {
        // The brackets make the right side a std::string first; two plain character pointers could
        // not be added. dump() writes the NUL as an escape, so the trace stays readable.
        SCOPED_TRACE(c.command + (": " + c.payload.dump()));
        EXPECT_EQ(testing::run_command(c.command, c.payload.dump()), c.outcome);
        // Checked after every case, so a change is reported under the trace of the command that
        // made it.
        EXPECT_EQ(tree_of(play.path()), before);
    }
    EXPECT_EQ(opened_folders, 0);
    EXPECT_TRUE(tree_of(journal.path()).empty());
    // Nothing in the application data folder changed either: no settings
    // written, no manifest made for an export that saved nothing.
    EXPECT_EQ(tree_of(data), data_before);

    // The opener refers to a local variable and the journal override to a local folder, and both
    // settings outlive this function unless they are cleared here.
    detail::set_folder_opener(nullptr);
    saving::replace_export_journal_dir_for_testing(std::nullopt);
    // Removed after the last comparison, so the clean-up cannot itself count as a change.
    fs::remove(staged);
}

}  // namespace
}  // namespace prv::app
