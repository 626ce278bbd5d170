// Vault verification: the refusals, each method's findings, which copy
// stands for a staged photo, and the report through the dispatcher.

#include "vault/verify.h"

#include <cerrno>
#include <vector>

#include "runtime/file_helpers.h"
#include "vault/backup.h"
#include "vault_test_support.h"

namespace prv::vault {
namespace {

namespace fs = std::filesystem;

using model::VerificationMethod;
using testing::answer;
using testing::rejection;
using testing::run;
using testing::write_file;

class VerifyTest : public testing::VaultTest {
protected:
    // Only builds the path. A test that needs the folder has to create it, and the refusal for a
    // path that does not exist relies on nothing having done so.
    fs::path vault() const { return m_data.path() / "vault"; }
    // Goes through the dispatcher and returns the field as JSON text, so a time that was never set
    // reads as the word null and a set one as an object with its keys in sorted order.
    std::string status_last_verified() const {
        return nlohmann::json::parse(run("get_vault_status", "{}").json)["last_verified"].dump();
    }
};

TEST_F(VerifyTest, RefusalsComeBeforeAnyCheck) {
    stage("a.jpg", "A");
    model::VaultConfig in_memory;
    in_memory.vault_enabled = true;
    in_memory.backup_path = vault();
    // The first check below is still refused, which shows that the command goes by the settings
    // file and not by this copy.
    replace_vault_config(in_memory);  // enabled only in memory

    // Each call writes a whole settings file, with defaults for what is not named here. A failed
    // ASSERT inside leaves only the lambda, and the test body carries on.
    const auto with_vault = [&](bool enabled, std::optional<fs::path> path) {
        model::AppSettings settings;
        settings.vault.vault_enabled = enabled;
        settings.vault.backup_path = std::move(path);
        ASSERT_TRUE(model::save_settings_file(settings));
    };
    EXPECT_EQ(run("verify_vault_now", "{}"), rejection("Vault is not enabled"));  // no settings file
    with_vault(false, vault());
    EXPECT_EQ(run("verify_vault_now", "{}"), rejection("Vault is not enabled"));
    with_vault(true, std::nullopt);
    EXPECT_EQ(run("verify_vault_now", "{}"), rejection("Backup path not set"));
    with_vault(true, vault());
    EXPECT_EQ(run("verify_vault_now", "{}"), rejection("Backup path does not exist"));
    {
        // The file on disk still enables the vault with a path. Failing to open it must give the
        // same refusal as a disabled vault, not a fallback to the enabled configuration in memory.
        platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, -1});
        EXPECT_EQ(run("verify_vault_now", "{}"), rejection("Vault is not enabled"));
    }
    // None of the refusals above may leave a verification time behind.
    EXPECT_EQ(status_last_verified(), "null");

    // A file where the folder should be passes the existence test.
    write_file(vault(), "not a folder");
    // No path below a regular file can exist, so the one staged photo counts as missing. That is a
    // finding inside a normal answer, not a rejection.
    EXPECT_EQ(run("verify_vault_now", "{}"),
              answer(R"({"errors":["a.jpg: Backup file missing: )" + (vault() / "a.jpg").native() +
                     R"("],"failed":1,"success":false,"total":1,"verified":0})"));
}

TEST_F(VerifyTest, NothingStaged) {
    fs::create_directories(vault());
    enable_vault(vault());
    // Replaces the whole configuration in memory. The old time serves as a marker: reading 42 back
    // below proves that a run with nothing to check does not stamp a new one.
    replace_vault_config({.last_verified = model::SystemTime{42, 0}});
    EXPECT_EQ(run("verify_vault_now", "{}"),
              answer(R"({"failed":0,"message":"No input files to verify","success":true,"total":0,"verified":0})"));
    EXPECT_EQ(status_last_verified(), R"({"nanos_since_epoch":0,"secs_since_epoch":42})");
}

TEST_F(VerifyTest, EachMethodsFindings) {
    const std::string original(2048, '\x5a');
    std::string changed = original;
    // One byte differs while the length stays 2048, so the size method accepts this copy and the
    // other two must refuse it.
    changed[1000] = '\x5b';
    const std::string original_digest = runtime::sha256_bytes_hex(original);
    const std::string changed_digest = runtime::sha256_bytes_hex(changed);
    const std::string longer = original + "!";
    static const struct {
        const char* name;
        VerificationMethod method;
        const char* copy;  // nullptr: no copy
        // The words "missing" and "checksum" are placeholders, expanded in the loop because their
        // messages hold a path or digests known only at run time. Other texts are compared as they
        // stand.
        std::string error_kind_text;  // "" when the check passes
    } cases[] = {
        {"missing", VerificationMethod::size, nullptr, "missing"},
        {"size equal", VerificationMethod::size, "changed", ""},
        {"size mismatch", VerificationMethod::size, "half",
         "Backup size mismatch. Expected: 2048 bytes, Actual: 1024 bytes"},
        {"checksum equal", VerificationMethod::checksum, "same", ""},
        {"checksum one changed byte", VerificationMethod::checksum, "changed", "checksum"},
        {"full equal", VerificationMethod::full, "same", ""},
        {"full one changed byte", VerificationMethod::full, "changed",
         "Backup file corrupted - byte-by-byte comparison failed"},
        {"full longer copy", VerificationMethod::full, "longer", "Backup file corrupted - byte-by-byte comparison failed"},
        {"full empty copy", VerificationMethod::full, "empty", "Backup file corrupted - byte-by-byte comparison failed"},
    };
    const auto staged = stage("photo.jpg", original);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path copy = m_data.path() / "copy.jpg";
        // Clears the copy of the case before, so that each case sees only its own file. Removing a
        // file that is not there is no error.
        fs::remove(copy);
        // A std::string must not be built from a null pointer, so a case without a copy becomes
        // the empty string, which matches none of the names below.
        const std::string which = c.copy ? c.copy : "";
        if (which == "same") write_file(copy, original);
        if (which == "changed") write_file(copy, changed);
        if (which == "half") write_file(copy, original.substr(0, 1024));
        if (which == "longer") write_file(copy, longer);
        if (which == "empty") write_file(copy, "");
        auto checked = verify_backup_copy(staged, copy, c.method);
        if (c.error_kind_text.empty()) {
            // The streamed message is evaluated only if the expectation fails, so error() is not
            // called on a result that holds no error.
            EXPECT_TRUE(checked) << checked.error().message;
            continue;
        }
        ASSERT_FALSE(checked);
        std::string expected = c.error_kind_text;
        if (expected == "missing") expected = "Backup file missing: " + copy.native();
        if (expected == "checksum") {
            expected = "Backup checksum mismatch. Expected: " + original_digest + ", Actual: " + changed_digest;
        }
        EXPECT_EQ(checked.error().message, expected);
    }
}

TEST_F(VerifyTest, ReadFailuresAreIoErrors) {
    const auto staged = stage("photo.jpg", "bytes");
    const fs::path copy = m_data.path() / "copy.jpg";
    write_file(copy, "bytes");
    for (VerificationMethod method : {VerificationMethod::checksum, VerificationMethod::full}) {
        SCOPED_TRACE(std::string(model::token(method)));
        // Photo and copy hold the same bytes, so the error can come only from the injected fault.
        // Its scope is one pass of the loop, which gives each method a fresh one.
        platform::ScopedFault fault({platform::FileOp::read, EIO, "", 0, 1});
        auto checked = verify_backup_copy(staged, copy, method);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, "I/O error: Input/output error (os error 5)");
        EXPECT_EQ(checked.error().kind_as<BackupErrorKind>(), BackupErrorKind::io);
    }
    // The root path has no file name from which a copy could be named.
    auto nameless = expected_backup_copy("/", vault(), {});
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().message, "I/O error: Invalid original path");
}

TEST_F(VerifyTest, TheNewestRecordedCopyStandsForAPhoto) {
    // Neither this photo nor any of the copies is written to disk: the choice rests on the paths
    // and the records alone.
    const fs::path staged = input() / "photo.jpg";
    const fs::path other_vault = m_data.path() / "other";
    const std::vector<model::BackupRecord> history = {
        {staged, vault() / "photo (1).jpg", {}, VerificationMethod::size, true, {}},
        {staged, vault() / "photo (2).jpg", {}, VerificationMethod::size, false, "Failed"},
        {input() / "else.jpg", vault() / "photo (3).jpg", {}, VerificationMethod::size, true, {}},
        {staged, other_vault / "photo (4).jpg", {}, VerificationMethod::size, true, {}},
    };
    static const struct {
        const char* name;
        // Each further record adds one that must be skipped. With all four, the search has to pass
        // over records 4, 3 and 2 to reach "photo (1).jpg".
        std::size_t records;  // the first n records of `history`
        fs::path folder_suffix;
        const char* expected;
    } cases[] = {
        {"no history: the plain name", 0, "", "photo.jpg"},
        {"the recorded copy", 1, "", "photo (1).jpg"},
        {"a failed copy does not count", 2, "", "photo (1).jpg"},
        {"another photo's copy does not count", 3, "", "photo (1).jpg"},
        {"a copy in another folder does not count", 4, "", "photo (1).jpg"},
        {"the folder written with a trailing separator", 1, "/", "photo (1).jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Joined as strings because the path operator / would treat the suffix "/" as an absolute
        // path and drop the folder.
        const fs::path folder = vault().native() + c.folder_suffix.native();
        auto copy = expected_backup_copy(staged, folder, std::span(history).first(c.records));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->filename(), c.expected);
    }
}

TEST_F(VerifyTest, AfterBackupsOfTwoRuns) {
    enable_vault(vault(), VerificationMethod::full);
    // First run: photo.jpg and note.png are copied as they are.
    stage("photo.jpg", "first photo");
    stage("note.png", "note");
    backup_before_compression(model::load_settings_file()->vault);
    // Second run: photo.jpg again with other bytes, copied as photo (1).jpg.
    fs::remove(input() / "note.png");
    stage("photo.jpg", "second photo");
    stage("lone.jpg", "never backed up");
    backup_before_compression(model::load_settings_file()->vault);
    // Takes away the copy just made, so that the run has one photo that passes and one that fails.
    fs::remove(m_data.path() / "vault" / "lone.jpg");
    ASSERT_EQ(testing::read_file(vault() / "photo (1).jpg"), "second photo");

    advance(5 * k_ticks_per_second);
    const auto report = run("verify_vault_now", "{}");
    ASSERT_TRUE(report.ok) << report.json;
    auto json = nlohmann::json::parse(report.json);
    EXPECT_EQ(json["total"], 2);
    EXPECT_EQ(json["verified"].get<int>() + json["failed"].get<int>(), json["total"].get<int>());
    // The photo passes only against "photo (1).jpg". The plain "photo.jpg" still holds the bytes
    // of the first run and would fail the full comparison.
    EXPECT_EQ(json["verified"], 1);
    EXPECT_EQ(json["success"], false);
    EXPECT_EQ(json["errors"], nlohmann::json::array({"lone.jpg: Backup file missing: " + (vault() / "lone.jpg").native()}));
    // The time is recorded even though one photo failed.
    EXPECT_EQ(status_last_verified(), R"({"nanos_since_epoch":123456700,"secs_since_epoch":1704164650})");

    // With the copy of the lone photo back in place, everything passes.
    write_file(vault() / "lone.jpg", "never backed up");
    EXPECT_EQ(run("verify_vault_now", "{}"), answer(R"({"errors":[],"failed":0,"success":true,"total":2,"verified":2})"));
}

}  // namespace
}  // namespace prv::vault
