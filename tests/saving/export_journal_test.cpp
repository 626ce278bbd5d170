/*
 * Checks the journal of exported paths: how a path becomes a key, how a lookup matches it, and how
 * a write merges new keys into the stored list. The tests put journal files of various shapes on
 * disk, call write_exported_paths or record_exported_paths, and compare the resulting text in
 * full, since the order of the keys decides which are dropped first. Keys in the older folded form
 * must still be found, but are not rewritten. The recording folder is shared by the process, so
 * the test that uses it resets it at both ends.
 */
#include "saving/export_journal.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_ops.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace prv::saving {
namespace {

using prv::testing::TempDir;
using Paths = std::vector<std::string>;

std::string read_text(const std::filesystem::path& path) {
    // Binary mode, as the text is compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the caller reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// The journal file the writer produces for these keys.
std::string expected_file(const Paths& keys) {
    if (keys.empty()) return "{\n  \"version\": 1,\n  \"paths\": []\n}";
    std::string text = "{\n  \"version\": 1,\n  \"paths\": [\n";
    // The keys "/a.jpg" and "/B.jpg" give two lines, each indented by four spaces, with a comma
    // after the first alone.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        text += "    " + util::json::quote(keys[i]);
        text += i + 1 < keys.size() ? ",\n" : "\n";
    }
    return text + "  ]\n}";
}

// The directory gives its entries in no fixed order, so the callers here compare just their
// number: one entry means the journal and no temporary file beside it.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

// A key now keeps letter case, slashes, dots and blanks as they are; only bytes that are not valid
// UTF-8 change. Thus "/bad\xFF.jpg" gets the replacement character's three bytes in place of 0xFF.
// The folded form also turns slashes into backslashes and lowers the case, which can change the
// length: ẞ takes three bytes and ß two.
TEST(ExportJournal, PathKeys) {
    static const struct {
        const char* path;
        const char* key;     // what is stored now
        const char* folded;  // what earlier versions stored
    } cases[] = {
        {"/Users/Ann/Photos/Shoe.JPG", "/Users/Ann/Photos/Shoe.JPG", "\\users\\ann\\photos\\shoe.jpg"},
        {"C:\\Shop\\A.webp", "C:\\Shop\\A.webp", "c:\\shop\\a.webp"},
        {"/a/./b/../c/", "/a/./b/../c/", "\\a\\.\\b\\..\\c\\"},
        {" /Trailing blank ", " /Trailing blank ", " \\trailing blank "},
        {"\\\\?\\C:\\X.jpg", "\\\\?\\C:\\X.jpg", "\\\\?\\c:\\x.jpg"},
        {"/\xC3\x89t\xC3\xA9/\xE1\xBA\x9E.png", "/\xC3\x89t\xC3\xA9/\xE1\xBA\x9E.png",
         "\\\xC3\xA9t\xC3\xA9\\\xC3\x9F.png"},  // É and ẞ lower-case fully
        {"/bad\xFF.jpg", "/bad\xEF\xBF\xBD.jpg", "\\bad\xEF\xBF\xBD.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(normalize_path_key(c.path), c.key);
        EXPECT_EQ(folded_path_key(c.path), c.folded);
    }
}

TEST(ExportJournal, LookupUsesTheKeyRule) {
    TempDir dir;
    ASSERT_TRUE(write_exported_paths(dir.path(), Paths{"/Shop/Out/Photo.JPG"}));
    EXPECT_EQ(read_text(dir / k_export_journal_file_name), expected_file({"/Shop/Out/Photo.JPG"}));
    const ExportedPathSet set = read_exported_paths(dir.path());
    // A journal an earlier version wrote for the same export.
    TempDir old_dir;
    // In JSON two backslashes stand for one, so the stored key is \shop\out\photo.jpg, the folded
    // form of the path written above.
    write_text(old_dir / k_export_journal_file_name, R"({"version":1,"paths":["\\shop\\out\\photo.jpg"]})");
    const ExportedPathSet old_set = read_exported_paths(old_dir.path());
    static const struct {
        const char* path;
        bool found;      // in the journal written now
        bool found_old;  // in the earlier version's journal
    } cases[] = {
        {"/Shop/Out/Photo.JPG", true, true},
        // Another file on a file system that tells letter case apart.
        {"/shop/out/photo.jpg", false, true},
        {"/Shop/Out/photo.JPG", false, true},
        {"\\SHOP\\OUT\\PHOTO.JPG", false, true},
        {"\\\\?\\/shop/out/photo.jpg", false, false},  // the long-path prefix makes another key
        {"/Shop/Out/Photo.JPG/", false, false},
        {"/Shop/Out/other.jpg", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A path counts as found when either its key or its folded key is in the set.
        // "/shop/out/photo.jpg" differs from the new journal's key in case, so it is missed there,
        // but folding gives \shop\out\photo.jpg, which the old journal holds.
        EXPECT_EQ(path_in_exported_set(c.path, set), c.found);
        EXPECT_EQ(path_in_exported_set(c.path, old_set), c.found_old);
    }
    EXPECT_FALSE(path_in_exported_set("/shop/out/photo.jpg", ExportedPathSet{}));
}

// A write reads the stored list, takes out the keys being added and appends them in the order
// given. With /a, /b, /c stored, adding /a gives /b, /c, /a, so a fresh export counts as the
// newest. Keys repeated within one call are not merged, and a file that cannot be read as a list
// is replaced.
TEST(ExportJournal, WriteRules) {
    static const struct {
        const char* name;
        const char* stored;  // nullptr: no file
        Paths added;
        Paths expected;  // the stored list afterwards
    } cases[] = {
        {"first write", nullptr, {"/a.jpg", "/B.jpg"}, {"/a.jpg", "/B.jpg"}},
        {"re-export moves the key to the end", R"({"version":1,"paths":["/a.jpg","/b.jpg","/c.jpg"]})", {"/a.jpg"},
         {"/b.jpg", "/c.jpg", "/a.jpg"}},
        {"a path in other letter case is another key", R"({"version":1,"paths":["/a.jpg"]})", {"/A.JPG"},
         {"/a.jpg", "/A.JPG"}},
        {"an earlier version's keys stay as they were", R"({"version":1,"paths":["\\a.jpg","\\b.jpg"]})", {"/A.jpg"},
         {"\\a.jpg", "\\b.jpg", "/A.jpg"}},
        {"a key given twice in one call is appended twice", nullptr, {"/x.jpg", "/x.jpg"}, {"/x.jpg", "/x.jpg"}},
        {"a bare array is read as the list", R"(  ["\\old.jpg"]  )", {"/new.jpg"}, {"\\old.jpg", "/new.jpg"}},
        {"the array form of the record", R"([7, ["\\old.jpg"]])", {"/new.jpg"}, {"\\old.jpg", "/new.jpg"}},
        {"stored texts are used as stored", R"({"version":9,"paths":["/Mixed/Case.JPG"]})", {"/n.jpg"},
         {"/Mixed/Case.JPG", "/n.jpg"}},
        {"invalid content starts a new list", "{not json", {"/n.jpg"}, {"/n.jpg"}},
        {"an array holding a number is invalid", R"(["\\a.jpg", 3])", {"/n.jpg"}, {"/n.jpg"}},
        {"empty keys are left out", nullptr, {"", "/k.jpg", ""}, {"/k.jpg"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.stored != nullptr) write_text(dir / k_export_journal_file_name, c.stored);
        ASSERT_TRUE(write_exported_paths(dir.path(), c.added));
        // The comparison covers the whole text, so it also shows that the bare array, the array
        // form and the record with version 9 are written back as a version 1 record.
        EXPECT_EQ(read_text(dir / k_export_journal_file_name), expected_file(c.expected));
        EXPECT_EQ(entries(dir.path()).size(), 1u);  // no temporary file left
    }
}

// With no usable key the call succeeds before it touches the disk. Otherwise it would create the
// folder in the first half, or replace the unreadable file with a new list in the second.
TEST(ExportJournal, NothingToAddLeavesTheDiskAlone) {
    TempDir dir;
    const std::filesystem::path folder = dir / "not-created";
    ASSERT_TRUE(write_exported_paths(folder, Paths{"", ""}));
    EXPECT_FALSE(std::filesystem::exists(folder));
    write_text(dir / k_export_journal_file_name, "garbage");
    ASSERT_TRUE(write_exported_paths(dir.path(), Paths{}));
    EXPECT_EQ(read_text(dir / k_export_journal_file_name), "garbage");
}

TEST(ExportJournal, KeepsTheNewest20000) {
    TempDir dir;
    Paths stored;
    // Fills the journal exactly to its limit. The three keys added next make 20003, so the three
    // oldest, /p0 to /p2, have to go.
    for (int i = 0; i < 20000; ++i) stored.push_back("/p" + std::to_string(i));
    ASSERT_TRUE(write_exported_paths(dir.path(), stored));
    ASSERT_TRUE(write_exported_paths(dir.path(), Paths{"/n1", "/n2", "/n3"}));
    const std::string text = read_text(dir / k_export_journal_file_name);
    // The closing quote is part of the searched text, because "/p2" alone would also match "/p20"
    // and many others.
    EXPECT_EQ(text.find("\"/p0\""), std::string::npos);
    EXPECT_EQ(text.find("\"/p2\""), std::string::npos);
    EXPECT_NE(text.find("\"/p3\""), std::string::npos);
    // The set shows which keys are left but not their order, so the order is checked in the text.
    const ExportedPathSet set = read_exported_paths(dir.path());
    EXPECT_EQ(set.size(), 20000u);
    EXPECT_TRUE(set.contains("/p3"));
    EXPECT_TRUE(set.contains("/n3"));
    EXPECT_FALSE(set.contains("/p2"));
    // The newest keys are last.
    EXPECT_NE(text.rfind("\"/p19999\",\n    \"/n1\",\n    \"/n2\",\n    \"/n3\"\n  ]\n}"), std::string::npos);
}

TEST(ExportJournal, ReadingMissingOrInvalidFilesGivesNothing) {
    TempDir dir;
    EXPECT_TRUE(read_exported_paths(dir / "missing").empty());
    // Content that is not wholly valid counts as no journal. The last one starts with a good
    // record, yet the text after it makes the reader reject everything, "a" included.
    for (const char* content : {"", "null", "{\"paths\": 5}", "[1,2]", "{\"paths\":[\"a\"]} trailing"}) {
        SCOPED_TRACE(content);
        write_text(dir / k_export_journal_file_name, content);
        EXPECT_TRUE(read_exported_paths(dir.path()).empty());
    }
}

// A write goes to a temporary file, which is flushed and then renamed over the journal. The rows
// fail these steps in turn. As the old file is replaced by the last one, it must be intact after
// each failure, and the temporary file must be gone.
TEST(ExportJournal, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    static const struct {
        const char* name;
        platform::InjectedFault fault;
        const char* message_start;
    } cases[] = {
        {"temporary file not created", {platform::FileOp::open, EACCES, ".tmp"}, "Permission denied (os error 13) at path \""},
        {"write fails", {platform::FileOp::write, ENOSPC}, "No space left on device (os error 28) at path \""},
        {"flush fails", {platform::FileOp::fsync, EIO}, "Input/output error (os error 5)"},
        {"rename fails", {platform::FileOp::rename, EROFS}, "Read-only file system (os error 30)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string old = R"({"version":1,"paths":["\\kept.jpg"]})";
        write_text(dir / k_export_journal_file_name, old);
        Result<void> written;
        {
            // Ends before the checks, so they read the folder with working file operations.
            platform::ScopedFault fault(c.fault);
            written = write_exported_paths(dir.path(), Paths{"/new.jpg"});
        }
        ASSERT_FALSE(written);
        // Only the start is compared, since some messages go on with the path of the temporary
        // file.
        EXPECT_EQ(written.error().message.rfind(c.message_start, 0), 0u) << written.error().message;
        EXPECT_EQ(read_text(dir / k_export_journal_file_name), old);
        EXPECT_EQ(entries(dir.path()).size(), 1u);
    }
}

TEST(ExportJournal, RecordUsesTheStoredFolderAndReportsFailures) {
    TempDir dir;
    // Clears a folder another test may have stored, as the next line needs there to be none.
    replace_export_journal_dir_for_testing(std::nullopt);
    record_exported_paths("/nowhere.jpg");  // no folder: nothing happens
    replace_export_journal_dir_for_testing(dir.path());
    // The first folder stored wins. Only the testing function can replace it, so a second call
    // during a run cannot split the journal between two places.
    set_export_journal_dir(dir / "ignored");  // a stored folder stays
    ASSERT_EQ(export_journal_dir(), dir.path());

    record_exported_paths("");
    EXPECT_FALSE(std::filesystem::exists(dir / k_export_journal_file_name));
    record_exported_paths("/Saved.jpg");
    EXPECT_EQ(read_text(dir / k_export_journal_file_name), expected_file({"/Saved.jpg"}));

    ::testing::internal::CaptureStderr();
    {
        // record_exported_paths returns nothing, so a failure shows up as a line on stderr. The
        // photo is already saved by then, and its export must not fail because of the history.
        platform::ScopedFault fault({platform::FileOp::rename, EROFS});
        record_exported_paths("/other.jpg");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[pravolin] export history record failed (informational only): Read-only file system (os error 30)\n");
    EXPECT_EQ(read_text(dir / k_export_journal_file_name), expected_file({"/Saved.jpg"}));
    replace_export_journal_dir_for_testing(std::nullopt);
}

// A write reads the list, changes it and replaces the file. If two threads did so at once, the
// later rename would drop the key the other had just added, so writes must take turns.
TEST(ExportJournal, ConcurrentWritersKeepEveryKey) {
    TempDir dir;
    constexpr int k_threads = 4;
    constexpr int k_writes = 10;
    std::vector<std::thread> writers;
    for (int t = 0; t < k_threads; ++t) {
        // t is copied into the thread because the loop goes on changing it. It makes the keys
        // distinct, from "/t0-0" to "/t3-9".
        writers.emplace_back([&, t] {
            for (int i = 0; i < k_writes; ++i) {
                EXPECT_TRUE(write_exported_paths(dir.path(), Paths{"/t" + std::to_string(t) + "-" + std::to_string(i)}));
            }
        });
    }
    for (auto& w : writers) w.join();
    // 4 threads with 10 writes give 40 different keys. One lost update would make the set smaller.
    EXPECT_EQ(read_exported_paths(dir.path()).size(), static_cast<std::size_t>(k_threads * k_writes));
}

}  // namespace
}  // namespace prv::saving
