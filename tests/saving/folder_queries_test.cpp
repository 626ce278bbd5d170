/*
 * Builds small folder trees in a temporary directory and checks what the folder queries report for
 * them. One query tells whether a folder has any entry at all, the other lists the files directly
 * inside it. They treat links differently: a dangling link counts as content for the first but is
 * left out of the list.
 */
#include "saving/folder_queries.h"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "saving_test_support.h"

namespace prv::saving {
namespace {

using prv::testing::TempDir;
using namespace prv::saving::testing;

TEST(FolderQueries, FolderHasFiles) {
    TempDir dir;
    std::filesystem::create_directories(dir / "only-subfolder/empty");
    std::filesystem::create_directories(dir / "empty");
    write_text(dir / "with-file/a.jpg", "x");
    write_text(dir / "plain.jpg", "x");
    // Reached through this link, the folder must give the same answer as with-file itself.
    std::filesystem::create_directory_symlink(dir / "with-file", dir / "linked");
    std::filesystem::create_directories(dir / "only-dangling");
    // Nothing is created at the target, so the dangling link is the folder's sole entry.
    std::filesystem::create_symlink(dir / "nothing", dir / "only-dangling/l");
    static const struct {
        const char* name;
        bool expected;
    } cases[] = {
        {"only-subfolder", true}, {"with-file", true}, {"linked", true},    {"only-dangling", true},
        {"empty", false},         {"plain.jpg", false}, {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(folder_has_files((dir / c.name).string()), c.expected);
    }
    EXPECT_FALSE(folder_has_files(""));
}

TEST(FolderQueries, CheckExistingFiles) {
    TempDir dir;
    write_text(dir / "a.jpg", "x");
    write_text(dir / "b.png", "x");
    std::filesystem::create_directories(dir / "c");
    write_text(dir / "c/deep.jpg", "x");
    std::filesystem::create_symlink(dir / "a.jpg", dir / "link.jpg");
    std::filesystem::create_symlink(dir / "gone.jpg", dir / "dangling.jpg");
    auto names = check_existing_files(dir.path().string());
    // Directory order is unspecified, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.png", "link.jpg"}));
    // A missing folder and a path to a file both give an empty list.
    EXPECT_TRUE(check_existing_files((dir / "missing").string()).empty());
    EXPECT_TRUE(check_existing_files((dir / "a.jpg").string()).empty());
}

TEST(FolderQueries, DownloadsFolderIsNeitherCreatedNorTested) {
    auto folder = downloads_folder();
    ASSERT_TRUE(folder);  // a home folder is always known here
    EXPECT_FALSE(folder->empty());
}

}  // namespace
}  // namespace prv::saving
