/*
 * Builds small folder trees in a temporary folder, scans them, and checks which items come back,
 * how they are labelled and what is counted. file() grows the tree under root(), scan() runs
 * summarize_scan on it, and summary_of() turns the answer into a Summary with relative paths that
 * can be compared whole. The last test calls the job instead, which also reads the export journal
 * and changes its thread's priority. Injected faults play the part of unreadable folders and
 * entries, each within its own block. Many of the photos are empty files and so come back as
 * unsupported_format: listing and counting matter here, not decoding.
 */
#include "intake/folder_scan.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "intake_fixtures.h"
#include "platform/file_ops.h"
#include "platform/threads.h"
#include "saving/export_journal.h"
#include "support/temp_dir.h"

namespace prv::intake {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The sentences are spelled out here, so a change of wording in the scan fails a test. A truncated
// scan still has the category "complete"; only its sentence differs.
constexpr const char* k_complete = "Folder scan complete.";
constexpr const char* k_truncated = "Some items were left out to keep the import responsive.";
constexpr const char* k_incomplete = "Some folders could not be read; accessible photos are included.";

// The scan's answer, in short.
struct Summary {
    std::vector<std::string> files;  // relative to the chosen folder, with their categories
    bool truncated;
    std::uint64_t entries, checked, skipped;
    std::string category, reason;
    friend bool operator==(const Summary&, const Summary&) = default;
};

// GoogleTest picks this up to print both sides when a comparison of two summaries fails.
std::ostream& operator<<(std::ostream& out, const Summary& s) {
    out << "{";
    for (const auto& f : s.files) out << f << " ";
    return out << "} truncated=" << s.truncated << " entries=" << s.entries << " checked=" << s.checked
               << " skipped=" << s.skipped << " " << s.category << ": " << s.reason;
}

// Cuts the chosen folder and its slash off each path, so the expected lists do not depend on where
// the temporary folder lies. The order of r.files is kept, because the sorting is part of what is
// tested.
Summary summary_of(const model::FolderScanResult& r, const fs::path& root) {
    Summary s{{}, r.truncated, r.entriesVisited, r.filesVisited, r.skippedPriorExports, r.category, r.reason};
    const std::string prefix = root.string() + "/";
    for (const auto& f : r.files) {
        std::string path = f.path.starts_with(prefix) ? f.path.substr(prefix.size()) : f.path;
        s.files.push_back(path + " " + f.category);
    }
    return s;
}

// GoogleTest makes a new fixture for each test, so the trees never mix. The scanned folder is one
// level below the temporary one, which leaves room beside it for link targets and the journal,
// outside the scan.
class FolderScan : public ::testing::Test {
protected:
    prv::testing::TempDir dir;
    fs::path root() const { return dir / "chosen"; }
    // Creates missing parent folders first, since write_file does not, and with them root() itself
    // on the first call.
    void file(const std::string& relative, const Bytes& bytes = {}) {
        fs::create_directories((root() / relative).parent_path());
        write_file(root() / relative, bytes);
    }
    Summary scan(std::uint64_t entry_limit = k_scan_entry_limit, std::uint64_t file_limit = k_scan_file_limit,
                 const std::optional<saving::ExportedPathSet>& exported = std::nullopt) {
        return summary_of(summarize_scan(root().string(), entry_limit, file_limit, exported), root());
    }
};

TEST_F(FolderScan, PhotosInAFolderAndItsSubfolder) {
    const Bytes png = png_photo(6, 4);
    for (const char* name : {"c.JPG", "B.jpg", "a.jpg", "sub/1.png", "sub/2.png"}) file(name, png);
    file("notes.txt", imaging::fixtures::bytes("shopping list"));
    // Seven entries: the four files and "sub" in the chosen folder, then the two files in "sub".
    // The folder is an entry but not a checked file, hence six.
    EXPECT_EQ(scan(), (Summary{{"a.jpg candidate", "B.jpg candidate", "c.JPG candidate", "notes.txt unsupported_format",
                                "sub/1.png candidate", "sub/2.png candidate"},
                               false, 7, 6, 0, "complete", k_complete}));
}

TEST_F(FolderScan, NamesSortWithoutCaseAndByTheirBytesOnTies) {
    // A.jpg and a.jpg are equal without case, so their bytes decide: 'A' is 0x41 and 'a' is 0x61,
    // which puts the capital first. Such pairs can exist side by side only on a file system that
    // tells letter case apart.
    for (const char* name : {"b.jpg", "A.jpg", "a.jpg", "B.JPG", "_x", "Z"}) file(name);
    const auto s = scan();
    std::vector<std::string> names;
    for (const auto& f : s.files) names.push_back(f.substr(0, f.find(' ')));
    // "_" sorts before the letters, as it does before the lower-case ones.
    EXPECT_EQ(names, (std::vector<std::string>{"_x", "A.jpg", "a.jpg", "B.JPG", "b.jpg", "Z"}));
}

TEST_F(FolderScan, Budgets) {
    // The two limits work separately. With 6 files and a file limit of 5, all 6 entries are
    // counted but 5 files are checked; with 12 files and an entry limit of 10, counting stops at
    // 10. Reaching a limit exactly, as in the last row, is not truncation, because nothing is left
    // out.
    const struct {
        const char* name;
        int files;
        std::uint64_t entry_limit, file_limit;
        std::size_t results;
        std::uint64_t entries, checked;
        bool truncated;
    } cases[] = {
        {"within both", 4, 10, 5, 4, 4, 4, false},
        {"more files than the file budget", 6, 10, 5, 5, 6, 5, true},
        {"more entries than the entry budget", 12, 10, 5, 5, 10, 5, true},
        {"exactly the entry budget", 10, 10, 20, 10, 10, 10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one root, so the files of the row before have to go, or they would be
        // counted again.
        fs::remove_all(root());
        for (int i = 0; i < c.files; ++i) file("f" + std::to_string(100 + i) + ".txt");
        const auto s = scan(c.entry_limit, c.file_limit);
        EXPECT_EQ(s.files.size(), c.results);
        EXPECT_EQ(s.entries, c.entries);
        EXPECT_EQ(s.checked, c.checked);
        EXPECT_EQ(s.truncated, c.truncated);
        EXPECT_EQ(s.category, "complete");
        EXPECT_EQ(s.reason, c.truncated ? k_truncated : k_complete);
    }
}

TEST_F(FolderScan, TheEntryBudgetOfAFolderIsFixedWhenItsListingIsRead) {
    // "a" is visited first and uses most of what is left; the three files
    // listed beside it are still visited.
    for (int i = 0; i < 8; ++i) file("a/" + std::to_string(i));
    for (const char* name : {"b", "c", "d"}) file(name);
    // Four entries are listed while the whole budget of 10 is left. Visiting "a" makes 1 and its
    // eight files 9; then "b", "c" and "d" bring the count to 12, past the limit but with nothing
    // left out.
    auto s = scan(10, 100);
    EXPECT_EQ(s.entries, 12u);
    EXPECT_FALSE(s.truncated);

    // A folder listed when nothing is left contributes nothing and truncates.
    fs::remove_all(root());
    for (int i = 0; i < 9; ++i) file("a/" + std::to_string(i));
    file("b/late");
    // "a" and its nine files use up the 10; "b" is the 11th entry, admitted when the chosen folder
    // was listed. Its own listing finds no budget, so "late" is neither counted nor listed.
    s = scan(10, 100);
    EXPECT_EQ(s.entries, 11u);
    EXPECT_EQ(s.files.size(), 9u);
    EXPECT_TRUE(s.truncated);
}

TEST_F(FolderScan, TenLevelsBelowTheChosenFolderAreRead) {
    std::string folder;
    // Makes photo0.txt in the chosen folder and one more photo in each folder below, down to
    // photo12.txt. Levels 0 to 10 are read, which gives 11 files, and what lies deeper sets the
    // truncated flag.
    for (int level = 0; level <= 12; ++level) {
        file(folder + "photo" + std::to_string(level) + ".txt");
        folder += "d/";
    }
    const auto s = scan();
    EXPECT_EQ(s.files.size(), 11u);
    // Sorted by path, the deepest photo comes first.
    EXPECT_EQ(s.files.front(), "d/d/d/d/d/d/d/d/d/d/photo10.txt unsupported_format");
    EXPECT_TRUE(s.truncated);
    EXPECT_EQ(s.category, "complete");
}

TEST_F(FolderScan, PriorExportsAreSkippedButStillCountAsEntries) {
    file("kept.jpg");
    file("Exported.jpg");
    file("exported.jpg");  // another photo, named like the export in other letter case
    const std::string exported_path = (root() / "Exported.jpg").string();
    // normalize_path_key keeps letter case and matches Exported.jpg alone: 1 skipped, 2 checked.
    // folded_path_key ignores case and matches both photos: 2 skipped, 1 checked. Either way the
    // two numbers add up to the 3 entries.
    const struct {
        const char* name;
        saving::ExportedPathSet exported;
        Summary expected;
    } cases[] = {
        {"a journal written now hides the export alone", {saving::normalize_path_key(exported_path)},
         {{"exported.jpg unsupported_format", "kept.jpg unsupported_format"}, false, 3, 2, 1, "complete", k_complete}},
        // An earlier version's key cannot tell the two apart.
        {"an earlier version's journal", {saving::folded_path_key(exported_path)},
         {{"kept.jpg unsupported_format"}, false, 3, 1, 2, "complete", k_complete}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scan(k_scan_entry_limit, k_scan_file_limit, c.exported), c.expected);
        // Skipped files do not use the file budget.
        EXPECT_EQ(scan(k_scan_entry_limit, 1, c.exported).truncated, c.expected.checked > 1);
    }
}

TEST_F(FolderScan, LinksAreListedNotFollowed) {
    file("photo.jpg");
    fs::create_directory(dir / "elsewhere");
    // The target lies outside the chosen folder; if the link were followed, this photo would show
    // up in the list.
    write_file(dir / "elsewhere" / "secret.jpg", {});
    fs::create_directory_symlink(dir / "elsewhere", root() / "linked-folder");
    fs::create_symlink(root() / "photo.jpg", root() / "linked-photo.jpg");
    // A plain blocking open of a FIFO without a writer waits for ever, so a scan that did this
    // would hang the test. The pipe and photo.jpg are the 2 checked files; the links are entries
    // only.
    ASSERT_EQ(mkfifo((root() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(scan(), (Summary{{"linked-folder link_refused", "linked-photo.jpg link_refused",
                                "photo.jpg unsupported_format", "pipe unavailable"},
                               false, 4, 2, 0, "complete", k_complete}))
        << "a FIFO is checked like any file, and never waited on";
}

TEST_F(FolderScan, TheChosenPathItself) {
    file("photo.jpg");
    fs::create_directory_symlink(root(), dir / "link-to-chosen");
    fs::create_directory(dir / "link-to-chosen-parent");
    const struct {
        const char* name;
        fs::path path;
        const char* category;
        const char* reason;
    } cases[] = {
        {"missing", dir / "missing", "unavailable", "This folder could not be read."},
        {"a file", root() / "photo.jpg", "not_folder", "This item is not a folder."},
        {"a linked folder", dir / "link-to-chosen", "link_refused", "Linked folders are not opened for safety."},
        {"a folder below a link", dir / "link-to-chosen" / "sub", "link_refused",
         "Linked folders are not opened for safety."},
    };
    // The path of the last row has to lead to a real folder, so that the link above it is the only
    // reason to refuse it.
    fs::create_directory(root() / "sub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summary_of(summarize_scan(c.path.string(), 10, 10, std::nullopt), root()),
                  (Summary{{}, false, 0, 0, 0, c.category, c.reason}));
    }
}

TEST_F(FolderScan, WhatCannotBeReadMakesTheScanIncomplete) {
    for (const char* name : {"a.jpg", "locked/inner.jpg", "z.jpg", "bad.jpg"}) file(name);
    {
        // An unlistable subfolder; the category wins over the truncation sentence.
        platform::ScopedFault fault({.op = platform::FileOp::open, .error = EACCES, .path_contains = "locked"});
        // The entries are a.jpg, bad.jpg, "locked" and z.jpg. The first two use up the file limit
        // of 2, z.jpg is left out and sets the truncated flag, and inner.jpg is never seen because
        // its folder cannot be listed.
        EXPECT_EQ(scan(100, 2), (Summary{{"a.jpg unsupported_format", "bad.jpg unsupported_format"},
                                         true, 4, 2, 0, "incomplete", k_incomplete}));
    }
    {
        // An entry whose metadata cannot be read is listed as unavailable.
        platform::ScopedFault fault({.op = platform::FileOp::lstat, .error = EIO, .path_contains = "bad.jpg"});
        const auto s = scan();
        EXPECT_EQ(s.files.front(), "a.jpg unsupported_format");
        EXPECT_EQ(s.files[1], "bad.jpg unavailable");
        EXPECT_EQ(s.category, "incomplete");
        EXPECT_EQ(s.reason, k_incomplete);
    }
    {
        // The chosen folder can be examined but not listed.
        platform::ScopedFault fault({.op = platform::FileOp::open, .error = EACCES, .path_contains = "chosen"});
        // A missing folder is "unavailable"; this one was found to be a folder before its listing
        // failed, so it is "incomplete".
        EXPECT_EQ(scan(), (Summary{{}, false, 0, 0, 0, "incomplete", k_incomplete}));
    }
}

TEST_F(FolderScan, TheJobReadsTheJournalAndLowersOnlyItsOwnThread) {
    file("kept.jpg");
    file("saved.jpg");
    ASSERT_TRUE(saving::write_exported_paths(dir / "data", std::vector<std::string>{(root() / "saved.jpg").string()}));
    model::FolderScanResult with_journal;
    model::FolderScanResult without_journal;
    int job_nice = 0;
    const int own_nice = platform::current_thread_nice();
    // The job raises the nice value of the thread it runs in, so it gets a thread of its own. The
    // results may be read only after join(), which makes this thread's writes visible to the test.
    std::thread job([&] {
        with_journal = scan_image_folder_job(root().string(), dir / "data");
        without_journal = scan_image_folder_job(root().string(), std::nullopt);
        job_nice = platform::current_thread_nice();
    });
    job.join();
    EXPECT_EQ(with_journal.skippedPriorExports, 1u);
    EXPECT_EQ(with_journal.files.size(), 1u);
    EXPECT_EQ(without_journal.skippedPriorExports, 0u);
    EXPECT_EQ(without_journal.files.size(), 2u);
    EXPECT_EQ(job_nice, 5);
    EXPECT_EQ(platform::current_thread_nice(), own_nice) << "the test's own thread is left as it was";
}

}  // namespace
}  // namespace prv::intake
