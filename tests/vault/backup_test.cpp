// The automatic backup: free names, what a failure leaves, the event, the
// history, and the step as a compression run calls it.

#include "vault/backup.h"

#include <cerrno>
#include <vector>

#include "vault_test_support.h"

namespace prv::vault {
namespace {

namespace fs = std::filesystem;

using testing::k_start;
using testing::read_file;
using testing::write_file;
using Events = std::vector<app::RecordingEventSink::Event>;
using Paths = std::vector<fs::path>;

// Puts the vault beside the application data folder, since one inside it is refused. The fixture
// doesn't create this folder, so a test can tell whether the backup did.
class BackupTest : public testing::VaultTest {
protected:
    fs::path vault() const { return m_data.path() / "vault"; }
    // Expects exactly one event for a whole backup, whatever the count. The payload is compared as
    // text, so count must come before path, and the path goes through the JSON library to get its
    // quotes and escapes.
    Events backup_event(std::size_t count, const fs::path& folder) const {
        return {{"auto_backup_completed",
                 R"({"count":)" + std::to_string(count) + R"(,"path":)" + nlohmann::json(folder.native()).dump() + "}"}};
    }
    // Sorts because directory_iterator gives no fixed order. A space sorts before a dot, so "photo
    // (1).jpg" comes before "photo.jpg", while "scan" comes before "scan (1)". The folder must
    // exist, or the iterator throws.
    std::vector<std::string> vault_names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(vault())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(BackupTest, AnEmptyListDoesNothing) {
    // Success with nothing to copy must leave no trace: the folder isn't created, and neither an
    // event nor a settings file is written.
    ASSERT_TRUE(backup_staged_inputs(Paths{}, vault(), model::VerificationMethod::checksum));
    EXPECT_FALSE(fs::exists(vault()));
    EXPECT_TRUE(m_events->events().empty());
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(BackupTest, CreatesADeepFolderCopiesAndRecords) {
    const fs::path deep = m_data.path() / "a" / "b" / "c" / "vault";
    // Covers a one-byte file, one of 300,000 bytes and an empty one without an extension, all
    // under the full verification method.
    const Paths staged = {stage("one.jpg", "1"), stage("two.png", std::string(300'000, '\x02')), stage("scan", "")};
    ASSERT_TRUE(backup_staged_inputs(staged, deep, model::VerificationMethod::full));
    for (const auto& file : staged) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EQ(read_file(deep / file.filename()), read_file(file));
    }
    EXPECT_EQ(m_events->events(), backup_event(3, deep));

    // Each copy is in both histories, in copy order.
    std::vector<model::BackupRecord> expected;
    for (const auto& file : staged) {
        // The clock isn't advanced in this test, so all three records carry k_start. The last
        // field is the error, empty for a copy that succeeded.
        expected.push_back({file, deep / file.filename(), to_system_time(k_start), model::VerificationMethod::full, true, {}});
    }
    EXPECT_EQ(get_vault_config().backup_history, expected);
    auto saved = model::load_settings_file();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->vault.backup_history, expected);
}

// Each run stages one file and backs it up into the same vault. A taken name gets the first free
// number, placed before the extension: with "photo.jpg" and "photo (1).jpg" present, the third run
// makes "photo (2).jpg". Old copies stay on disk, while the history keeps one record per staged
// path, so after five runs the vault holds five files and the history two records.
TEST_F(BackupTest, NumberedCopiesAcrossRuns) {
    static const struct {
        const char* staged;
        std::vector<std::string> vault_after;
        std::vector<std::string> history_after;  // the copies the history still names, oldest first
    } runs[] = {
        {"photo.jpg", {"photo.jpg"}, {"photo.jpg"}},
        {"photo.jpg", {"photo (1).jpg", "photo.jpg"}, {"photo (1).jpg"}},
        {"photo.jpg", {"photo (1).jpg", "photo (2).jpg", "photo.jpg"}, {"photo (2).jpg"}},
        {"scan", {"photo (1).jpg", "photo (2).jpg", "photo.jpg", "scan"}, {"photo (2).jpg", "scan"}},
        {"scan", {"photo (1).jpg", "photo (2).jpg", "photo.jpg", "scan", "scan (1)"}, {"photo (2).jpg", "scan (1)"}},
    };
    int run_number = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(std::to_string(run_number) + " " + r.staged);
        // Only this run's file may be staged, at the same path as in earlier runs, since that path
        // is what ties a new record to the older ones. The folder is made again because writing a
        // file doesn't create its parent.
        fs::remove_all(input());
        fs::create_directories(input());
        // The number makes the bytes differ from run to run, so reading the newest copy back can't
        // pass on an older one.
        const auto file = stage(r.staged, "run " + std::to_string(run_number++));
        ASSERT_TRUE(backup_staged_inputs(Paths{file}, vault(), model::VerificationMethod::checksum));
        EXPECT_EQ(vault_names(), r.vault_after);
        // The newest record names the copy just made, with this run's bytes;
        // it replaced the older records of the same staged file, in memory
        // and in the file alike.
        const auto history = get_vault_config().backup_history;
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(read_file(history.back().backup_path), read_file(file));
        std::vector<std::string> named;
        for (const auto& record : history) named.push_back(record.backup_path.filename().string());
        EXPECT_EQ(named, r.history_after);
        EXPECT_EQ(model::load_settings_file()->vault.backup_history, history);
    }
}

// The link's target doesn't exist, so a check that follows links would take "photo.jpg" for a free
// name and the write would create outside.jpg. The link itself has to count as taken, which sends
// the copy to "photo (1).jpg".
TEST_F(BackupTest, ALinkInTheVaultIsNeverWrittenThrough) {
    fs::create_directories(vault());
    const fs::path outside = m_data.path() / "outside.jpg";
    fs::create_symlink(outside, vault() / "photo.jpg");
    ASSERT_TRUE(backup_staged_inputs(Paths{stage("photo.jpg", "pixels")}, vault(), model::VerificationMethod::checksum));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(read_file(vault() / "photo (1).jpg"), "pixels");
}

TEST_F(BackupTest, AFailingThirdCopyOfFive) {
    Paths staged;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) staged.push_back(stage(name, name));
    {
        // The third copy's write fails after its file was created.
        platform::ScopedFault fault({platform::FileOp::write, ENOSPC, "", 2, 1});
        // The fault lets two writes through, those of a.jpg and b.jpg, and hits c.jpg. The error
        // names the staged file and ends with the system's text for ENOSPC.
        auto outcome = backup_staged_inputs(staged, vault(), model::VerificationMethod::size);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().message, "Failed to copy c.jpg: No space left on device (os error 28)");
    }
    // The partly written c.jpg is removed, and d.jpg and e.jpg are missing because the first
    // failure ends the backup.
    EXPECT_EQ(vault_names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // The event stands for a complete backup, so two good copies out of five don't send it.
    EXPECT_TRUE(m_events->events().empty());
    // The two copies made are recorded all the same.
    const auto history = get_vault_config().backup_history;
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].backup_path, vault() / "b.jpg");
    auto saved = model::load_settings_file();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->vault.backup_history, history);
}

TEST_F(BackupTest, FailuresBeforeAnyCopy) {
    write_file(m_data.path() / "plain-file", "x");
    // The folder names have 200 and 30 characters, short enough to be created one by one. With the
    // separators and "plain-file" the destination is 243 bytes longer than the temporary folder's
    // path, and it is this full path that the guard measures.
    const fs::path long_folder = m_data.path() / std::string(200, 'd') / std::string(30, 'e');
    // The first case also shows the order of the checks: its staged file, /x/a.jpg, isn't there
    // either, yet the error is about the folder, which is created before the files are looked at.
    // The path "/" has no last element, so there is no name to give its copy.
    static const struct {
        const char* name;
        fs::path folder;
        Paths staged;
        std::string error;  // "" for the guard's refusal, checked by prefix
    } cases[] = {
        {"a file where the folder should be", m_data.path() / "plain-file" / "vault", {"/x/a.jpg"},
         "Failed to create backup directory: File exists (os error 17)"},
        {"an empty folder path", "", {m_data.path() / "plain-file"},
         "Failed to create backup directory: No such file or directory (os error 2)"},
        {"a path without a file name", m_data.path() / "v1", {"/"}, "Invalid input file name"},
        {"a missing staged file", m_data.path() / "v2", {m_data.path() / "gone.jpg"},
         "Failed to copy gone.jpg: No such file or directory (os error 2)"},
        {"a destination the guard refuses", long_folder, {m_data.path() / "plain-file"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = backup_staged_inputs(c.staged, c.folder, model::VerificationMethod::checksum);
        ASSERT_FALSE(outcome);
        if (c.error.empty()) {
            // The refusal holds the destination and its length in bytes, which vary with the
            // temporary folder, so the text is put together here and compared whole.
            const std::string wanted = (c.folder / "plain-file").native();
            EXPECT_EQ(outcome.error().message, "Path is too long (" + std::to_string(wanted.size()) + "): '" + wanted +
                                                   "'. Move your files closer to the root drive (e.g. C:\\Images) "
                                                   "and try again.");
        } else {
            EXPECT_EQ(outcome.error().message, c.error);
        }
        // Some cases fail before the folder is made and others after it. Where it exists, no
        // partial copy may be left in it.
        if (fs::is_directory(c.folder)) {
            EXPECT_TRUE(fs::is_empty(c.folder));
        }
    }
    EXPECT_TRUE(m_events->events().empty());
    EXPECT_TRUE(get_vault_config().backup_history.empty());
}

// The step takes only the vault configuration and finds the staged files in the working input
// folder itself, so the two files staged here are the two copies expected below. The
// configurations are variants of the enabled one, each with one field changed.
TEST_F(BackupTest, TheStepOfACompressionRun) {
    stage("a.jpg", "A");
    stage("b.jpg", "B");
    model::VaultConfig enabled;
    enabled.vault_enabled = true;
    enabled.backup_path = vault();
    model::VaultConfig without_path = enabled;
    without_path.backup_path.reset();
    model::VaultConfig disabled = enabled;
    disabled.vault_enabled = false;
    model::VaultConfig blocked = enabled;
    // This path is a regular file, written on the next line, so creating the folder fails with
    // "File exists".
    blocked.backup_path = m_data.path() / "plain-file";
    write_file(m_data.path() / "plain-file", "x");
    // Folders set by hand in the settings, which set_vault_settings refuses.
    model::VaultConfig relative = enabled;
    relative.backup_path = "vault";
    model::VaultConfig in_the_input_folder = enabled;
    in_the_input_folder.backup_path = input() / "vault";
    const std::string inside_data = "Vault backup failed: The backup folder cannot be inside Pravolin's own data folder (" +
                                    app_data().native() +
                                    "), where working files are deleted at every run. Choose another folder.\n";

    // An open bypass window doesn't skip the backup: that row expects the same two copies and
    // event as the plain enabled one. A disabled vault or a missing path is no failure, so nothing
    // is printed for either.
    const struct {
        const char* name;
        const model::VaultConfig* vault;
        bool bypass;
        std::size_t copies;
        std::string stderr_text;
        bool event;
    } cases[] = {
        {"disabled", &disabled, false, 0, "", false},
        {"enabled without a path", &without_path, false, 0, "", false},
        {"a bypass window is only reported", &enabled, true, 2, "", true},
        {"enabled", &enabled, false, 2, "", true},
        {"a failure is printed and the run goes on", &blocked, false, 0,
         "Vault backup failed: Failed to create backup directory: File exists (os error 17)\n", false},
        {"a relative folder", &relative, false, 0,
         "Vault backup failed: The backup folder must be a full path: \"vault\" is relative.\n", false},
        {"a folder the next import would delete", &in_the_input_folder, false, 0, inside_data, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies left by the case before would be counted again and would push the new ones to
        // numbered names.
        fs::remove_all(vault());
        m_events->clear();
        // A window lasts 300 s, so 1000 s closes the one opened by the bypass case before the next
        // case runs.
        advance(1000 * k_ticks_per_second);  // any earlier window has ended
        if (c.bypass) request_bypass();
        ::testing::internal::CaptureStderr();
        backup_before_compression(*c.vault);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
        // An absent folder counts as zero copies, since listing it would throw.
        const std::size_t copies = fs::exists(vault()) ? vault_names().size() : 0;
        EXPECT_EQ(copies, c.copies);
        // The refusal has to come before the folder is created, or the working input folder would
        // gain a subfolder.
        EXPECT_FALSE(fs::exists(input() / "vault"));
        EXPECT_EQ(m_events->events(), c.event ? backup_event(2, vault()) : Events{});
    }
}

// Needs no fixture, as append_backup_records works on the list it is given, without folders or a
// clock.
TEST(BackupHistory, KeepsWhatVerificationNeedsWithinTheLimit) {
    using History = std::vector<model::BackupRecord>;
    const auto copy = [](const std::string& staged, const std::string& backup, bool success = true) {
        return model::BackupRecord{"/in/" + staged, backup, {}, model::VerificationMethod::size, success, {}};
    };
    // Each record has its own staged path, so none replaces another. Starting at 1000 keeps the
    // added ones apart from those already in the list.
    const auto many = [&](int from, int count) {
        History out;
        for (int i = from; i < from + count; ++i) out.push_back(copy(std::to_string(i) + ".jpg", "/v/" + std::to_string(i) + ".jpg"));
        return out;
    };
    const auto joined = [](History a, const History& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Exactly at the limit: adding two records pushes out 0.jpg and 1.jpg.
    const History full = many(0, static_cast<int>(k_backup_history_limit));
    // A new success removes older records with the same staged path and the same backup folder.
    // Folders are compared in normal form, so "/v/./a (1).jpg" counts as being in /v. Trimming
    // takes only records from before the call: 600 new ones push out all three old ones and then
    // stay, although they exceed the limit.
    const struct {
        const char* name;
        History history;
        History added;
        History expected;
    } cases[] = {
        {"a newer copy of a file replaces the older ones in its folder",
         {copy("a.jpg", "/v/a.jpg"), copy("b.jpg", "/v/b.jpg"), copy("a.jpg", "/v/./a (1).jpg")},
         {copy("a.jpg", "/v/a (2).jpg")},
         {copy("b.jpg", "/v/b.jpg"), copy("a.jpg", "/v/a (2).jpg")}},
        {"a copy in another folder stays", {copy("a.jpg", "/old/a.jpg")}, {copy("a.jpg", "/v/a.jpg")},
         {copy("a.jpg", "/old/a.jpg"), copy("a.jpg", "/v/a.jpg")}},
        {"a failed record replaces nothing", {copy("a.jpg", "/v/a.jpg")}, {copy("a.jpg", "/v/a (1).jpg", false)},
         {copy("a.jpg", "/v/a.jpg"), copy("a.jpg", "/v/a (1).jpg", false)}},
        {"the oldest go beyond the limit", full, many(1000, 2), joined(many(2, static_cast<int>(k_backup_history_limit) - 2), many(1000, 2))},
        {"one backup larger than the limit is kept whole", many(0, 3), many(1000, 600), many(1000, 600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, because the call edits the list in place and the table is const.
        History history = c.history;
        append_backup_records(history, c.added);
        EXPECT_EQ(history, c.expected);
    }
}

}  // namespace
}  // namespace prv::vault
