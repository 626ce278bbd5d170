/*
 * Checks how the settings file is saved, loaded, repaired and updated in a real folder, with
 * failures injected into chosen file operations. Tests place files by hand, call the store, then
 * compare the exact bytes and names left behind, because a good return value alone would not
 * reveal a lost backup or a stray file. The store's folder, the injected faults and the settings
 * lock are set through free functions and outlive a test object, so the fixture puts them back
 * around each test.
 */
#include "model/settings_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "model/detail/settings_store_testing.h"
#include "platform/file_ops.h"
#include "support/settings_files.h"
#include "support/temp_dir.h"

namespace prv::model {
namespace {

namespace fs = std::filesystem;

using prv::testing::k_default_settings_file;
using prv::testing::read_file;

// Binary mode keeps the bytes as given, which the byte comparisons rely on. The stream is a
// temporary, so it is flushed and closed at the end of the statement, before the store opens the
// file.
void put(const fs::path& path, std::string_view content) { std::ofstream(path, std::ios::binary) << content; }

// The expected text comes from the real writer, so a test that compares against it checks which
// record is in a file, not the JSON layout. The result is dereferenced unchecked, so pass only
// values the writer accepts.
std::string settings_text(float quality) {
    AppSettings settings;
    settings.compression_quality = quality;
    return *write_settings_file(settings);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order. Sorting lets tests compare the result with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Finds the files that were set aside, whose full names cannot be known in advance because part of
// each is drawn at random.
std::vector<std::string> malformed_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& name : names_in(folder)) {
        if (name.starts_with("settings.malformed.")) names.push_back(name);
    }
    return names;
}

// Gives each test an empty settings folder inside its own temporary directory. The folder is one
// level down, so a test can create sibling folders without adding names to the listing of this
// one.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = m_dir / "settings";
        fs::create_directory(m_folder);
        // The folder must exist and be handed over before the test body runs, since the store
        // functions take no path.
        detail::set_settings_store_folder_for_testing(m_folder);
        // A poisoned lock stays poisoned for later calls, so one left by another test would make
        // every store call here fail.
        detail::reset_settings_lock_for_testing();
    }
    void TearDown() override {
        // Drops faults still registered, so none can reach the file operations of the next test.
        platform::clear_faults();
        detail::reset_settings_lock_for_testing();
        detail::set_settings_store_folder_for_testing(std::nullopt);
    }
    fs::path settings() const { return m_folder / "settings.json"; }
    fs::path backup() const { return m_folder / "settings.backup.json"; }

    testing::TempDir m_dir;
    fs::path m_folder;
};

TEST_F(SettingsStoreTest, FirstStartWritesNothingUntilTheFirstSave) {
    const auto report = repair_settings_file();
    ASSERT_TRUE(report);
    // A missing file is a normal answer with its own status, not an error, and there is nothing to
    // set aside, so no file name is reported.
    EXPECT_EQ(report->status, SettingsRepairStatus::missing);
    EXPECT_FALSE(report->backup_filename);
    const auto loaded = load_settings_file();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, AppSettings{});
    // Checked after both calls: neither repair nor load may create a file just by looking.
    EXPECT_TRUE(names_in(m_folder).empty());

    ASSERT_TRUE(reset_settings_to_defaults());
    EXPECT_EQ(read_file(settings()), k_default_settings_file);
    // A backup is a copy of the settings that were there before. The first save has no
    // predecessor, so none appears.
    EXPECT_FALSE(fs::exists(backup()));
    EXPECT_EQ(names_in(m_folder), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsStoreTest, SecondSaveBacksUpTheFirst) {
    AppSettings first;
    first.compression_quality = 60.0f;
    ASSERT_TRUE(save_settings_file(first));
    AppSettings second;
    second.compression_quality = 90.0f;
    ASSERT_TRUE(save_settings_file(second));
    // The backup holds the 60 record while the main file holds 90, so the backup is always one
    // save behind and not a copy of the new record.
    EXPECT_EQ(read_file(backup()), settings_text(60.0f));
    EXPECT_EQ(read_file(settings()), settings_text(90.0f));
    EXPECT_EQ(load_settings_file()->compression_quality, 90.0f);
}

// Content that can be opened but not read as settings is moved to a new name, and defaults take
// its place. The cases cover broken syntax, a wrong value type, a valid object behind three extra
// bytes, and no bytes at all.
TEST_F(SettingsStoreTest, RepairSetsAsideWhatDoesNotReadAndKeepsTheBackup) {
    static const struct {
        const char* name;
        const char* content;
    } cases[] = {
        {"not JSON", "{ this is not json"},
        {"well-formed but not settings", R"({"compression_quality": "80"})"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture runs once for the whole table, so each case empties the folder itself. The
        // names are collected before the first removal, so nothing is deleted while the directory
        // is being walked.
        for (const auto& name : names_in(m_folder)) fs::remove(m_folder / name);
        put(backup(), settings_text(55.0f));
        put(settings(), c.content);

        const auto report = repair_settings_file();
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(report->status, SettingsRepairStatus::repaired);
        ASSERT_TRUE(report->backup_filename);
        const std::string& aside = *report->backup_filename;
        // The prefix has 19 characters, a UUID in text form 36 and ".json" 5, so the name is 60
        // characters long.
        EXPECT_EQ(aside.size(), std::string("settings.malformed.").size() + 36 + 5);
        EXPECT_TRUE(aside.starts_with("settings.malformed.") && aside.ends_with(".json")) << aside;
        // The user's bytes must survive unchanged under the new name, or the repair would destroy
        // what could still be rescued by hand.
        EXPECT_EQ(read_file(m_folder / aside), c.content);
        EXPECT_EQ(read_file(settings()), k_default_settings_file);
        // The last good backup is never replaced by a file that did not read.
        EXPECT_EQ(read_file(backup()), settings_text(55.0f));

        // A second run finds the defaults written by the first and leaves them alone, so repair
        // can be repeated without piling up files.
        const auto again = repair_settings_file();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, SettingsRepairStatus::valid);
    }
}

TEST_F(SettingsStoreTest, LoadRecoversFromTheBackup) {
    static const struct {
        const char* name;
        std::optional<const char*> settings_content;  // nullopt: missing
        // True when there was a bad file to keep. A missing settings file leaves nothing to set
        // aside.
        bool expect_aside;
    } cases[] = {
        {"settings.json not JSON", "not json at all", true},
        {"settings.json missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the file set aside in the first case would still be counted in the second,
        // which expects none.
        for (const auto& name : names_in(m_folder)) fs::remove(m_folder / name);
        put(backup(), settings_text(42.0f));
        if (c.settings_content) put(settings(), *c.settings_content);

        const auto loaded = load_settings_file();
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->compression_quality, 42.0f);
        EXPECT_EQ(read_file(settings()), settings_text(42.0f));
        // The backup becomes the settings file rather than being copied to it, so its old name is
        // gone afterwards.
        EXPECT_FALSE(fs::exists(backup()));
        EXPECT_EQ(malformed_names(m_folder).size(), c.expect_aside ? 1u : 0u);
    }
}

// With neither settings nor backup present, other .tmp files in the folder are candidates. Going
// by time, broken.tmp (one hour ahead) comes before newest.tmp (now) and older.tmp (one hour
// back). The broken one does not parse, so the 30 record wins.
TEST_F(SettingsStoreTest, LoadRecoversTheNewestCandidate) {
    const auto now = fs::file_time_type::clock::now();
    put(m_folder / "newest.tmp", settings_text(30.0f));
    put(m_folder / "older.tmp", settings_text(20.0f));
    put(m_folder / "broken.tmp", "{");
    put(m_folder / ".tmpAb12Cd", settings_text(99.0f));  // the writer's own leftover
    fs::last_write_time(m_folder / "newest.tmp", now);
    fs::last_write_time(m_folder / "older.tmp", now - std::chrono::hours(1));
    fs::last_write_time(m_folder / "broken.tmp", now + std::chrono::hours(1));
    // This file is the latest of all and holds a readable 99 record, so a result of 30 shows that
    // its name alone rules it out.
    fs::last_write_time(m_folder / ".tmpAb12Cd", now + std::chrono::hours(2));

    const auto loaded = load_settings_file();
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->compression_quality, 30.0f);
    EXPECT_EQ(read_file(settings()), settings_text(30.0f));
    // The winner was renamed to settings.json and the broken candidate was removed. The older
    // candidate and the writer's leftover stay untouched.
    EXPECT_EQ(names_in(m_folder), (std::vector<std::string>{".tmpAb12Cd", "older.tmp", "settings.json"}));
}

TEST_F(SettingsStoreTest, NothingToRecoverAnswersDefaultsWithoutWriting) {
    put(m_folder / "junk.tmp", "nope");
    const auto loaded = load_settings_file();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, AppSettings{});
    // The unreadable candidate is deleted, yet no settings.json is created: defaults are returned
    // in memory only.
    EXPECT_TRUE(names_in(m_folder).empty());
}

// A file that cannot be opened says nothing about its content. Load and repair must therefore
// report the error instead of treating the file as malformed and replacing good settings with
// defaults.
TEST_F(SettingsStoreTest, UnreadableSettingsFailWithTheSystemText) {
    put(settings(), settings_text(70.0f));
    platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, -1});
    const auto loaded = load_settings_file();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Permission denied (os error 13)");
    const auto repaired = repair_settings_file();
    ASSERT_FALSE(repaired);
    EXPECT_EQ(repaired.error().message, "Permission denied (os error 13)");
}

TEST_F(SettingsStoreTest, SetAsideNamesNeverCollide) {
    put(settings(), "garbage");
    // The first drawn name is reported as taken: another UUID is drawn.
    platform::ScopedFault fault({platform::FileOp::open, EEXIST, "settings.malformed.", 0, 1});
    const auto report = repair_settings_file();
    ASSERT_TRUE(report) << report.error().message;
    // Exactly one file was set aside and it carries the reported name, so the failed first attempt
    // left nothing behind.
    EXPECT_EQ(malformed_names(m_folder), std::vector<std::string>{*report->backup_filename});
}

// Breaks the save at successive stages: creating the temporary file, writing it, flushing it and
// renaming it over the settings. At each stage the old settings must stay whole.
TEST_F(SettingsStoreTest, FailedSaveLeavesSettingsWholeAndNoTemporaryFile) {
    static const struct {
        const char* name;
        platform::InjectedFault fault;
        // Only the start is compared, because in some cases a path follows that differs from run
        // to run.
        std::string expected_prefix;
    } cases[] = {
        {"temporary file cannot be created", {platform::FileOp::open, EACCES, ".tmp", 0, -1},
         "Permission denied (os error 13) at path \""},
        {"disk full while writing", {platform::FileOp::write, ENOSPC, "", 0, -1},
         "No space left on device (os error 28) at path \""},
        {"flush fails", {platform::FileOp::fsync, EIO, "", 0, -1}, "Input/output error (os error 5)"},
        {"rename fails", {platform::FileOp::rename, EXDEV, "settings.json", 0, -1},
         "Invalid cross-device link (os error 18)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& name : names_in(m_folder)) fs::remove(m_folder / name);
        put(settings(), settings_text(61.0f));
        put(backup(), settings_text(51.0f));
        AppSettings changed;
        changed.compression_quality = 10.0f;
        {
            // The inner scope ends the fault before the checks below, which open and read the same
            // files.
            platform::ScopedFault fault(c.fault);
            const auto saved = save_settings_file(changed);
            ASSERT_FALSE(saved);
            EXPECT_TRUE(saved.error().message.starts_with(c.expected_prefix)) << saved.error().message;
        }
        EXPECT_EQ(read_file(settings()), settings_text(61.0f));
        for (const auto& name : names_in(m_folder)) EXPECT_FALSE(name.starts_with(".tmp")) << name;
        // A load still works afterwards, so a save that returns an error does not poison the lock,
        // unlike one that ends in an exception.
        EXPECT_EQ(load_settings_file()->compression_quality, 61.0f);
    }
}

// The error gives the folder, not the temporary file, whose random name would mean nothing to the
// user.
TEST_F(SettingsStoreTest, TemporaryNameFailureNamesTheFolder) {
    platform::ScopedFault fault({platform::FileOp::open, EACCES, ".tmp", 0, -1});
    const auto saved = save_settings_file(AppSettings{});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Permission denied (os error 13) at path \"" + m_folder.string() + "\"");
}

// The path is shown as a quoted string with escapes: a backslash and a double quote each gain a
// backslash, while an apostrophe stays as it is.
TEST_F(SettingsStoreTest, TemporaryFileFailureQuotesTheFolder) {
    static const struct {
        const char* folder_name;
        const char* quoted;  // the folder name as the error text shows it
    } cases[] = {
        {"plain", "plain"},
        {"o'brien", "o'brien"},
        {"back\\slash", "back\\\\slash"},
        {"say \"cheese\"", "say \\\"cheese\\\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder_name);
        const fs::path folder = m_dir / c.folder_name;
        fs::create_directory(folder);
        detail::set_settings_store_folder_for_testing(folder);
        // Declared inside the loop so that it ends with the case, before the next folder is
        // created.
        platform::ScopedFault fault({platform::FileOp::open, EACCES, ".tmp", 0, -1});
        const auto saved = save_settings_file(AppSettings{});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message,
                  "Permission denied (os error 13) at path \"" + m_dir.path().string() + "/" + c.quoted + "\"");
    }
}

// A candidate whose time cannot be read is ranked as if written in 1970. It must beat one truly
// dated before that, so neither skipping it nor ranking it lowest would pass.
TEST_F(SettingsStoreTest, CandidateWithoutATimeCountsAsTheEpoch) {
    // Both orders of names, so that the listing order cannot decide.
    static const struct {
        const char* before_epoch;  // readable time in 1960
        const char* no_time;       // its time cannot be read
    } cases[] = {
        {"a.tmp", "b.tmp"},
        {"b.tmp", "a.tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before_epoch);
        for (const auto& name : names_in(m_folder)) fs::remove(m_folder / name);
        put(m_folder / c.before_epoch, settings_text(20.0f));
        put(m_folder / c.no_time, settings_text(30.0f));
        // The file clock's own zero point is not 1970 on every platform, so the epoch is converted
        // from system time.
        const auto epoch = std::chrono::file_clock::from_sys(std::chrono::sys_seconds{});
        // 3650 days before the epoch falls in early January 1960.
        fs::last_write_time(m_folder / c.before_epoch, epoch - std::chrono::hours(24 * 365 * 10));
        // Makes sure the file system really stored a time before 1970. If it had clamped the
        // value, the comparison would prove nothing.
        ASSERT_LT(fs::last_write_time(m_folder / c.before_epoch), epoch);

        platform::ScopedFault fault({platform::FileOp::stat, EIO, c.no_time, 0, -1});
        const auto loaded = load_settings_file();
        ASSERT_TRUE(loaded) << loaded.error().message;
        EXPECT_EQ(loaded->compression_quality, 30.0f);
        // The candidate without a time became settings.json; the dated one was left in place.
        EXPECT_EQ(names_in(m_folder), (std::vector<std::string>{c.before_epoch, "settings.json"}));
    }
}

// Infinity would be written as null, which the reader refuses. The save stops before touching
// either file, so the backup is not replaced by a save that never happens.
TEST_F(SettingsStoreTest, RecordThatWouldNotReadBackIsRefused) {
    put(settings(), settings_text(61.0f));
    put(backup(), settings_text(51.0f));
    AppSettings beyond;
    beyond.compression_quality = std::numeric_limits<float>::infinity();
    const auto saved = save_settings_file(beyond);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "Settings were not saved: the compression quality is not a finite number");
    EXPECT_EQ(read_file(settings()), settings_text(61.0f));
    EXPECT_EQ(read_file(backup()), settings_text(51.0f));
}

// Each thread adds 1 to the value it loads. If loading and saving were not one locked step, two
// threads could start from the same value and one increment would vanish.
TEST_F(SettingsStoreTest, UpdatesNeverLoseEachOther) {
    ASSERT_TRUE(save_settings_file(AppSettings{}));
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
        threads.emplace_back([] {
            const auto updated = update_settings_file([](AppSettings& s) { s.compression_quality += 1.0f; });
            EXPECT_TRUE(updated);
        });
    }
    for (auto& t : threads) t.join();
    // 75 + 16 = 91 is exact in a float, so plain equality works. The load must come after the
    // joins.
    EXPECT_EQ(load_settings_file()->compression_quality, 75.0f + 16.0f);
}

TEST_F(SettingsStoreTest, UpdateStartsFromDefaultsWhenAsked) {
    put(settings(), settings_text(61.0f));
    // This fault is used up by the first update, so it does not interfere with the second one
    // although it is still in scope.
    platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, 1});
    const auto failed = update_settings_file([](AppSettings& s) { s.send_diagnostics = true; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "Permission denied (os error 13)");

    platform::ScopedFault again({platform::FileOp::open, EACCES, "settings.json", 0, 1});
    // The same open failure is now tolerated: the change is applied to default settings and saved.
    // The 61 quality on disk is lost, which is why a caller has to ask for this.
    const auto updated = update_settings_file([](AppSettings& s) { s.vault.vault_enabled = true; },
                                              OnLoadFailure::use_defaults);
    ASSERT_TRUE(updated) << updated.error().message;
    AppSettings expected;
    expected.vault.vault_enabled = true;
    EXPECT_EQ(*updated, expected);
    // The second fault is still in scope, but the failed load inside the update has already used
    // it up.
    EXPECT_EQ(*load_settings_file(), expected);
}

// An exception leaves the update callback while the lock is held. It reaches the caller, and from
// then on every store function refuses, even one that would only read.
TEST_F(SettingsStoreTest, AbnormalEndPoisonsTheLockForGood) {
    EXPECT_THROW(update_settings_file([](AppSettings&) { throw std::runtime_error("bug"); }), std::runtime_error);
    const auto loaded = load_settings_file();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Settings lock is poisoned");
    EXPECT_EQ(save_settings_file(AppSettings{}).error().message, "Settings lock is poisoned");
    EXPECT_EQ(repair_settings_file().error().message, "Settings lock is poisoned");
    EXPECT_EQ(reset_settings_to_defaults().error().message, "Settings lock is poisoned");
    // Even an update that changes nothing is refused. Only the testing reset in the fixture brings
    // the lock back.
    EXPECT_EQ(update_settings_file([](AppSettings&) {}).error().message, "Settings lock is poisoned");
}

// Without a folder, load must fail rather than answer defaults, or settings that exist on disk
// would look like a first start.
TEST_F(SettingsStoreTest, FolderNotSetInTimeFails) {
    detail::set_settings_store_folder_for_testing(std::nullopt);
    const auto loaded = load_settings_file();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message, "Settings storage is still starting up. Please try again.");
}

}  // namespace
}  // namespace prv::model
