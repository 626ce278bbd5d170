/*
 * Tests hashing, free-name picking, name claiming, input folder listing and link detection on real
 * files in temporary folders. Tests that need files make their own folder, so they share nothing
 * on disk. What they do share is process-wide: the working folders, which the fixture resets
 * around its tests, and the current directory, which one test changes and puts back. System
 * failures are produced by platform::ScopedFault, which makes one kind of file operation fail, and
 * the expected messages carry the system's error text and number.
 */
#include "runtime/file_helpers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "platform/file_ops.h"
#include "runtime/detail/working_folders_testing.h"
#include "runtime/working_folders.h"
#include "support/temp_dir.h"

namespace prv::runtime {
namespace {

// Written out as a literal because comparing the two hash functions only with each other would
// miss an error they share.
constexpr const char* k_empty_digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The temporary stream closes at the end of the statement, so the content is on disk before the
// next line runs. The parent folder must already exist, as a failed open goes unreported here.
void touch(const std::filesystem::path& path, std::string_view content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

TEST(Sha256Helpers, FileAndBufferAgree) {
    testing::TempDir dir;
    touch(dir / "empty", "");
    // At 8,192 bytes a read this takes two full reads and a last one of 3,616 bytes, so a partly
    // filled buffer is hashed too.
    const std::string content(20000, '\x7f');  // spans several 8 KiB reads
    touch(dir / "big", content);
    static const struct {
        const char* file;
        std::string bytes;
    } cases[] = {{"empty", ""}, {"big", std::string(20000, '\x7f')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file_digest = sha256_file_hex(dir / c.file);
        ASSERT_TRUE(file_digest);
        EXPECT_EQ(*file_digest, sha256_bytes_hex(c.bytes));
        EXPECT_EQ(file_digest->size(), 64u);
    }
    EXPECT_EQ(sha256_bytes_hex(std::string_view()), k_empty_digest);
    EXPECT_EQ(*sha256_file_hex(dir / "empty"), k_empty_digest);
}

TEST(Sha256Helpers, FailuresAreIoErrors) {
    testing::TempDir dir;
    touch(dir / "f");
    const auto missing = sha256_file_hex(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "I/O error: No such file or directory (os error 2)");

    // The file exists and opens, so the error comes from the read itself. It must reach the caller
    // with the same prefix as a failed open, not as the digest of a shortened file.
    platform::ScopedFault fault({platform::FileOp::read, EIO, "", 0, 1});
    const auto failed_read = sha256_file_hex(dir / "f");
    ASSERT_FALSE(failed_read);
    EXPECT_EQ(failed_read.error().message, "I/O error: Input/output error (os error 5)");
}

// A taken name gets " (n)" between stem and extension, with n tried from 1 upwards until a name is
// free. With q.png and q (2).png present the answer is therefore q (1).png, not q (3).png. The
// split is at the last point, but a point at the very start belongs to the stem, and an empty
// extension loses its point.
TEST(UniquePathInFolder, NamingRules) {
    testing::TempDir dir;
    static const struct {
        const char* name;
        std::vector<const char*> present;
        const char* given;
        const char* answer;
    } cases[] = {
        {"free path unchanged", {}, "photo.jpg", "photo.jpg"},
        {"photo", {"photo.jpg"}, "photo.jpg", "photo (1).jpg"},
        {"last point splits", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
        {"leading point is stem", {".hidden"}, ".hidden", ".hidden (1)"},
        {"trailing point dropped", {"notes."}, "notes.", "notes (1)"},
        {"no extension", {"README"}, "README", "README (1)"},
        {"next free number", {"p.jpg", "p (1).jpg", "p (2).jpg"}, "p.jpg", "p (3).jpg"},
        {"gap is reused", {"q.png", "q (2).png"}, "q.png", "q (1).png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each row, so that files of one row cannot take names in the next.
        testing::TempDir folder;
        for (const char* name : c.present) touch(folder / name);
        const std::string given = (folder / c.given).string();
        EXPECT_EQ(unique_path_in_folder(given), (folder / c.answer).string());
    }
}

TEST(UniquePathInFolder, EdgePaths) {
    testing::TempDir dir;
    // The folder must exist: otherwise "sub/.." would not resolve, the path would count as free
    // and it would come back unchanged.
    std::filesystem::create_directory(dir / "sub");
    // A path ending in ".." has no file name: the stem is "file".
    const std::string dotdot = (dir / "sub" / "..").string();
    EXPECT_EQ(unique_path_in_folder(dotdot), (dir / "sub" / "file (1)").string());
    // A dangling link counts as free (its metadata cannot be read).
    std::filesystem::create_symlink(dir / "gone", dir / "dangling.jpg");
    EXPECT_EQ(unique_path_in_folder((dir / "dangling.jpg").string()), (dir / "dangling.jpg").string());

    // A bare name stays bare.
    const auto saved = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back before the test ends.
    // The check in between is an EXPECT, because a failed ASSERT would return early and leave
    // later tests running in this folder.
    std::filesystem::current_path(dir.path());
    touch("photo.jpg");
    EXPECT_EQ(unique_path_in_folder("photo.jpg"), "photo (1).jpg");
    std::filesystem::current_path(saved);
}

// A claim leaves an empty file under the name it answers, unlike unique_path_in_folder, which only
// looks. That file is what pushes the second claim for the same path on to " (1)".
TEST(ClaimUniquePath, CreatesTheNameItAnswers) {
    testing::TempDir dir;
    const std::string wanted = (dir / "photo_compressed.webp").string();
    const auto first = claim_unique_path(wanted);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, wanted);
    EXPECT_TRUE(std::filesystem::is_regular_file(*first));
    const auto second = claim_unique_path(wanted);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (dir / "photo_compressed (1).webp").string());

    // A dangling link is never written through: the next number is used.
    std::filesystem::create_symlink(dir / "outside", dir / "trap.jpg");
    // Here the link's own name counts as taken, although unique_path_in_folder answers such a name
    // as free. The last check proves that the link's target was not created on the way.
    const auto trap = claim_unique_path((dir / "trap.jpg").string());
    ASSERT_TRUE(trap);
    EXPECT_EQ(*trap, (dir / "trap (1).jpg").string());
    EXPECT_FALSE(std::filesystem::exists(dir / "outside"));

    // A taken name leads to the next number, but a refused permission ends the claim and is passed
    // on as the system's text, without the "I/O error: " prefix used by the hash functions.
    platform::ScopedFault fault({platform::FileOp::open, EACCES, "denied", 0, 1});
    const auto denied = claim_unique_path((dir / "denied.jpg").string());
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message, "Permission denied (os error 13)");
}

TEST(ClaimUniqueFile, KeepsTheCreatedFileOpenAndAsksBeforeEachName) {
    testing::TempDir dir;
    touch(dir / "scan");
    std::vector<std::string> asked;
    // Records each candidate in a list that both claims below share, and refuses the one numbered
    // 2. An empty Result lets the claim go on to create the file.
    const auto refuse_third = [&](const std::string& candidate) -> Result<void> {
        asked.push_back(candidate);
        if (candidate.ends_with("(2)")) return fail("too long");
        return {};
    };
    auto claimed = claim_unique_file((dir / "scan").string(), refuse_third);
    ASSERT_TRUE(claimed);
    EXPECT_EQ(claimed->path, (dir / "scan (1)").string());
    // The descriptor is open for writing and belongs to the caller, who has to close it.
    ASSERT_EQ(::write(claimed->fd, "abc", 3), 3);
    EXPECT_EQ(::close(claimed->fd), 0);
    std::ifstream in(claimed->path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");

    // The check's refusal ends the claim with its own error.
    auto refused = claim_unique_file((dir / "scan").string(), refuse_third);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "too long");
    // Two entries come from the first claim and three from the second, for which "scan (1)" is
    // taken as well. The check is asked even about names that turn out to be taken.
    EXPECT_EQ(asked, (std::vector<std::string>{(dir / "scan").string(), (dir / "scan (1)").string(),
                                               (dir / "scan").string(), (dir / "scan (1)").string(),
                                               (dir / "scan (2)").string()}));
    // The check runs before the file is created, so a refused name leaves nothing behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "scan (2)"));
}

// Looking for a free name and creating it must be one step, or two threads could pick the same
// one. The set drops duplicates, so a shared name, like a failed claim, would leave fewer than 8
// entries.
TEST(ClaimUniquePath, ConcurrentClaimsNeverShareAName) {
    testing::TempDir dir;
    const std::string wanted = (dir / "same.jpg").string();
    std::mutex mutex;
    std::set<std::string> claimed;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            const auto path = claim_unique_path(wanted);
            // Locked only after the claim, so that the claims themselves can overlap; the mutex
            // guards just the set.
            std::lock_guard lock(mutex);
            if (path) claimed.insert(*path);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(claimed.size(), 8u);
}

// The working folders can be set only once, so they are reset before each test as well as after
// it. A failed ASSERT in SetUp makes GoogleTest skip the test body.
class InputFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        detail::reset_working_folders_for_testing();
        ASSERT_TRUE(set_working_folders(m_data.path()));
    }
    void TearDown() override { detail::reset_working_folders_for_testing(); }
    testing::TempDir m_data;
};

// Links are followed to decide the type but listed under their own name: link.jpg leads to a
// regular file and is kept, while sub-link leads to a folder and dangling.jpg to nothing.
// Subfolders are not entered, so inner.jpg is absent.
TEST_F(InputFolderTest, ListsRegularFilesOnly) {
    const auto input = working_input_dir();
    touch(input / "a.jpg");
    touch(input / "b.png");
    std::filesystem::create_directory(input / "sub");
    touch(input / "sub" / "inner.jpg");
    touch(m_data.path() / "outside.jpg");
    std::filesystem::create_symlink(m_data.path() / "outside.jpg", input / "link.jpg");
    std::filesystem::create_directory_symlink(input / "sub", input / "sub-link");
    std::filesystem::create_symlink(input / "gone", input / "dangling.jpg");

    auto files = list_input_folder();
    std::vector<std::string> names;
    for (const auto& f : files) {
        EXPECT_EQ(f.parent_path(), input);
        names.push_back(f.filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpg", "b.png", "link.jpg"}));
}

TEST_F(InputFolderTest, MissingFolderIsEmpty) {
    std::filesystem::remove_all(working_input_dir());
    EXPECT_TRUE(list_input_folder().empty());
}

// EXPECT_DEATH runs the call in a child process, so the abort does not end the test run. The reset
// makes the outcome independent of tests that ran earlier.
TEST(ListInputFolderDeathTest, AbortsBeforeTheFoldersAreSet) {
    detail::reset_working_folders_for_testing();
    EXPECT_DEATH(list_input_folder(), "Input path not initialized");
}

// A missing last component does not end the walk, since a folder above it may still be a link. The
// endings "/" and "/." have rows of their own because lstat on "junction/" follows the link and
// reports the folder behind it.
TEST(HasLinkedComponent, WalksEveryFolderAbove) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "real" / "deep");
    touch(dir / "real" / "deep" / "p.jpg");
    std::filesystem::create_directory_symlink(dir / "real", dir / "junction");
    std::filesystem::create_symlink(dir / "real" / "deep" / "p.jpg", dir / "real" / "file-link.jpg");
    static const struct {
        const char* name;
        const char* relative;
        bool linked;
    } cases[] = {
        {"plain file", "real/deep/p.jpg", false},
        {"plain folder", "real/deep", false},
        {"file inside a linked folder", "junction/deep/p.jpg", true},
        {"the link itself", "junction", true},
        {"a linked file", "real/file-link.jpg", true},
        {"missing file in a plain folder", "real/deep/new.jpg", false},
        {"missing file under a linked folder", "junction/deep/new.jpg", true},
        {"the link with a trailing separator", "junction/", true},
        {"the link with trailing separators", "junction//", true},
        {"the link followed by a dot", "junction/.", true},
        {"a linked file with a trailing separator", "real/file-link.jpg/", true},
        {"plain folder with a trailing separator", "real/deep/", false},
        {"plain folder followed by a dot", "real/deep/.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_linked_component(dir / c.relative), c.linked);
    }
}

// When a folder cannot be examined, a link cannot be ruled out, so the answer is true. ENOENT is
// the exception: what is not there cannot be a link.
TEST(HasLinkedComponent, FailsClosedWhenAFolderCannotBeExamined) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir / "a" / "b");
    touch(dir / "a" / "b" / "p.jpg");
    static const struct {
        const char* name;
        int error;
        bool linked;
    } cases[] = {
        {"permission denied", EACCES, true},
        {"I/O error", EIO, true},
        {"not there", ENOENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the folder "a" itself fails to be examined.
        platform::ScopedFault fault({platform::FileOp::lstat, c.error, (dir / "a").string(), 2, 1});
        EXPECT_EQ(has_linked_component(dir / "a" / "b" / "p.jpg"), c.linked);
    }
}

}  // namespace
}  // namespace prv::runtime
