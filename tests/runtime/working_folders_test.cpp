/*
 * Checks how the input, output and settings folders are created below a data folder, and how old
 * files are cleared from them. The chosen paths are process-wide and can be set only once, so the
 * tests depend on the reset function to start from an unset state. Order matters for the callers
 * too: reading the input or output path before it is set aborts the process, while the settings
 * and data folder getters answer an empty optional.
 */
#include "runtime/working_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "runtime/detail/working_folders_testing.h"
#include "support/temp_dir.h"

namespace prv::runtime {
namespace {

void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

// Resets on both sides: before the test in case another one left paths set, and after it so that
// no later test sees paths into this folder.
class WorkingFoldersTest : public ::testing::Test {
protected:
    void SetUp() override { detail::reset_working_folders_for_testing(); }
    void TearDown() override { detail::reset_working_folders_for_testing(); }
    testing::TempDir m_dir;
};

TEST_F(WorkingFoldersTest, FirstStartCreatesEveryFolder) {
    // This folder does not exist yet, so the setters have to create it and "images" along with the
    // final folders.
    const auto data = m_dir / "com.pravolin.app";
    ASSERT_TRUE(set_working_folders(data));
    ASSERT_TRUE(set_settings_folder(data));
    EXPECT_EQ(working_input_dir(), data / "images/input");
    EXPECT_EQ(working_output_dir(), data / "images/output");
    EXPECT_EQ(settings_dir(), data / "settings");
    EXPECT_EQ(app_data_dir(), data);
    EXPECT_TRUE(std::filesystem::is_directory(data / "images" / "input"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "images" / "output"));
    EXPECT_TRUE(std::filesystem::is_directory(data / "settings"));
}

TEST_F(WorkingFoldersTest, ValuesAreSetOnce) {
    ASSERT_TRUE(set_working_folders(m_dir / "first"));
    // The second call must fail and also leave the first value standing, as the check of the input
    // path below shows.
    const auto again = set_working_folders(m_dir / "second");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Failed to set input path");
    EXPECT_EQ(working_input_dir(), m_dir / "first" / "images/input");

    ASSERT_TRUE(set_settings_folder(m_dir / "first"));
    const auto settings_again = set_settings_folder(m_dir / "second");
    ASSERT_FALSE(settings_again);
    EXPECT_EQ(settings_dir(), m_dir / "first" / "settings");
}

// The error number depends on where the file stands. A file named "images" blocks a folder on the
// way and gives 20, "Not a directory"; a file in the place of the last folder gives 17, "File
// exists".
TEST_F(WorkingFoldersTest, AFileInTheWayFailsWithTheSystemText) {
    static const struct {
        const char* name;
        const char* file;  // relative to the data folder
        const char* working_error;   // nullptr: the working folders are made
        const char* settings_error;  // nullptr: the settings folder is made
    } cases[] = {
        {"a file named images", "images", "Not a directory (os error 20)", nullptr},
        {"a file named output", "images/output", "File exists (os error 17)", nullptr},
        {"a file named input", "images/input", "File exists (os error 17)", nullptr},
        {"a file named settings", "settings", nullptr, "File exists (os error 17)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, as SetUp runs once for the whole test: without it, paths set by an
        // earlier row would make the next call fail for the wrong reason.
        detail::reset_working_folders_for_testing();
        const auto data = m_dir / c.name;
        // Creates just enough for the blocking file: data/images for "images/input", only the data
        // folder for "images".
        std::filesystem::create_directories((data / c.file).parent_path());
        touch(data / c.file);

        const auto working = set_working_folders(data);
        if (c.working_error == nullptr) {
            EXPECT_TRUE(working);
        } else {
            ASSERT_FALSE(working);
            EXPECT_EQ(working.error().message, c.working_error);
            // Input comes first; when it fails, output is not made.
            if (std::string_view(c.file) == "images/input") {
                EXPECT_FALSE(std::filesystem::exists(data / "images" / "output"));
            }
        }
        // Runs even after the working folders have failed: the settings folder does not depend on
        // them.
        const auto settings = set_settings_folder(data);
        if (c.settings_error == nullptr) {
            EXPECT_TRUE(settings);
            EXPECT_TRUE(std::filesystem::is_directory(data / "settings"));
        } else {
            ASSERT_FALSE(settings);
            EXPECT_EQ(settings.error().message, c.settings_error);
            // A folder that could not be made must not be recorded, so the getter stays empty.
            EXPECT_FALSE(settings_dir().has_value());
        }
    }
}

// A name must have both the prefix, up to its underscore, and the ending ".tmp" in lower case; the
// part between may be empty. Text before the prefix or after the ending keeps the file.
TEST_F(WorkingFoldersTest, SweepDeletesOnlyStaleTemporaryFiles) {
    const auto folder = m_dir.path();
    static const struct {
        const char* name;
        bool deleted;
    } cases[] = {
        {".pravolin_a1B2c3.tmp", true},
        {".pravolin_.tmp", true},
        {".pravolin_longer-middle.tmp", true},
        {".pravolin_a1B2c3.TMP", false},
        {"x.pravolin_a1B2c3.tmp", false},
        {".pravolin_a1B2c3.tmp.bak", false},
        {"photo.jpg", false},
    };
    for (const auto& c : cases) touch(folder / c.name);
    std::filesystem::create_directory(folder / "sub");
    // The sweep stays in the folder it is given and removes files only, so this file and the
    // matching folder made next both survive and are not in the count of 3.
    touch(folder / "sub" / ".pravolin_inside.tmp");
    std::filesystem::create_directory(folder / ".pravolin_folder.tmp");

    const auto swept = sweep_stale_temp_files(folder);
    ASSERT_TRUE(swept);
    EXPECT_EQ(*swept, 3u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::filesystem::exists(folder / c.name), !c.deleted);
    }
    EXPECT_TRUE(std::filesystem::exists(folder / "sub" / ".pravolin_inside.tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(folder / ".pravolin_folder.tmp"));

    // A missing folder has nothing to sweep, so it is a success with a count of 0 and not an
    // error.
    const auto missing = sweep_stale_temp_files(folder / "missing");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, 0u);
}

TEST_F(WorkingFoldersTest, ResetEmptiesTheOutputFolder) {
    ASSERT_TRUE(set_working_folders(m_dir.path()));
    const auto output = working_output_dir();
    touch(output / "photo_compressed.webp");
    touch(output / ".pravolin_abc123.tmp");
    std::filesystem::create_directories(output / "sub" / "deeper");
    touch(output / "sub" / "deeper" / "x.png");
    // Unlike the sweep, this removes everything, nested folders and ordinary photos included. The
    // output folder itself must exist afterwards, so that new results can be written at once.
    ASSERT_TRUE(reset_output_folder());
    EXPECT_TRUE(std::filesystem::is_directory(output));
    EXPECT_TRUE(std::filesystem::is_empty(output));
}

// Each death check runs in a child process and matches its error output. This process survives and
// goes on to the two getters that answer an empty optional instead of aborting.
TEST(WorkingFoldersDeathTest, ReadingBeforeTheyAreSetAborts) {
    detail::reset_working_folders_for_testing();
    EXPECT_DEATH(working_input_dir(), "Input path not initialized");
    EXPECT_DEATH(working_output_dir(), "Output path not initialized");
    EXPECT_FALSE(settings_dir().has_value());
    EXPECT_FALSE(app_data_dir().has_value());
}

}  // namespace
}  // namespace prv::runtime
