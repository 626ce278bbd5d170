// The settings commands through the dispatcher, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <cctype>
#include <sstream>
#include <string>

#include "app/dispatcher.h"
#include "runtime/process_flags.h"
#include "command_test_support.h"
#include "model/detail/settings_store_testing.h"
#include "support/settings_files.h"

namespace prv::app {
namespace {

namespace fs = std::filesystem;

using prv::testing::k_default_settings_file;
using prv::testing::read_file;
using testing::answer;
using testing::Outcome;
using testing::rejection_text;

// Runs the settings commands through the shared test helper and compares their answers as text,
// and in several tests the bytes of settings.json as well. The fixture empties the settings folder
// before each test, so a test starts with no file and builds up its own state by saving. The
// diagnostics flag and the settings lock outlive a test, so TearDown switches the flag off and the
// lock test repairs the lock itself.
Outcome run(const std::string& name, const char* payload) { return testing::run_command(name, payload); }

// Answers are compared as text, so key order and number form count: the quality is 75.0, not 75.
// This is the one-line form sent to the page; the file on disk is compared with
// k_default_settings_file instead.
const char* const k_default_compact =
    R"({"compression_quality":75.0,"method":"webp_lossy","strip_exif":true,"auto_rename":false,)"
    R"("output_folder":null,"send_diagnostics":false,"vault_enabled":false,"backup_path":null,)"
    R"("verification_method":"checksum","last_verified":null,"backup_history":[]})";

class SettingsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store must already have a folder when this is dereferenced. `m_data` is initialised
        // before SetUp runs, so data_dir() has been called by then.
        m_dir = *model::settings_store_folder();
        // Each test starts from an empty settings folder.
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            // remove_all also clears subfolders and any set-aside files an earlier test left.
            fs::remove_all(entry.path());
        }
    }
    // The flag belongs to the process, not the fixture, so a test that switches it on would
    // otherwise affect the next.
    void TearDown() override { runtime::diagnostics_enabled().store(false); }
    fs::path settings_file() const { return m_dir / "settings.json"; }

    const fs::path& m_data = testing::data_dir();
    fs::path m_dir;
};

TEST_F(SettingsCommandsTest, FirstStartRepairsToMissingAndLoadsTheDefaults) {
    EXPECT_EQ(run("repair_settings", "{}"), answer(R"({"status":"missing","backup_filename":null})"));
    EXPECT_EQ(run("load_settings", "{}"), answer(k_default_compact));
    // Neither repairing nor loading writes the defaults to disk; a missing file stays missing.
    EXPECT_FALSE(fs::exists(settings_file()));
}

TEST_F(SettingsCommandsTest, SaveThenLoadAndRepair) {
    // Fields left out of `settings` take their defaults, so an empty object writes the complete
    // default file.
    EXPECT_EQ(run("save_settings", R"({"settings":{}})"), answer("null"));
    EXPECT_EQ(read_file(settings_file()), k_default_settings_file);
    EXPECT_EQ(run("repair_settings", "{}"), answer(R"({"status":"valid","backup_filename":null})"));

    // One payload for several rules: 90 comes back as 90.0, an explicit null stays null instead of
    // becoming the default true, an empty folder stays empty text, and the unknown keys `x` and
    // `extra` are ignored.
    EXPECT_EQ(run("save_settings",
                  R"({"settings":{"compression_quality":90,"strip_exif":null,"output_folder":"","x":1},"extra":2})"),
              answer("null"));
    EXPECT_EQ(run("load_settings", "{}"),
              answer(R"({"compression_quality":90.0,"method":"webp_lossy","strip_exif":null,"auto_rename":false,)"
                     R"("output_folder":"","send_diagnostics":false,"vault_enabled":false,"backup_path":null,)"
                     R"("verification_method":"checksum","last_verified":null,"backup_history":[]})"));
}

TEST_F(SettingsCommandsTest, SaveSettingsArgumentErrorsLeaveTheFileAlone) {
    // Saves a value that differs from the defaults first, so a refused call that rewrote the file
    // with defaults would be noticed.
    ASSERT_EQ(run("save_settings", R"({"settings":{"send_diagnostics":true}})"), answer("null"));
    const std::string before = read_file(settings_file());
    static const struct {
        const char* label;
        const char* payload;
        const char* expected_prefix;
    } cases[] = {
        {"quality as text", R"({"settings":{"compression_quality":"80"}})",
         "invalid args `settings` for command `save_settings`: invalid type: string \"80\""},
        {"unknown method", R"({"settings":{"method":"LOSSY"}})",
         "invalid args `settings` for command `save_settings`: unknown variant `LOSSY`"},
        {"null consent", R"({"settings":{"send_diagnostics":null}})",
         "invalid args `settings` for command `save_settings`: invalid type: null"},
        {"settings missing", R"({})",
         "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Outcome outcome = run("save_settings", c.payload);
        EXPECT_FALSE(outcome.ok);
        // The rejection is itself a JSON string. Parsing it removes the escapes, so the quotes
        // around 80 match the expected text.
        std::string text = nlohmann::json::parse(outcome.json).get<std::string>();
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // rest of the message is left open.
        EXPECT_EQ(text.rfind(c.expected_prefix, 0), 0u) << text;
        EXPECT_EQ(read_file(settings_file()), before);
    }
}

TEST_F(SettingsCommandsTest, RepairSetsAMalformedFileAside) {
    std::ofstream(settings_file(), std::ios::binary) << "not json";
    Outcome outcome = run("repair_settings", "{}");
    ASSERT_TRUE(outcome.ok);
    const auto answer_json = nlohmann::json::parse(outcome.json);
    ASSERT_TRUE(answer_json.contains("backup_filename") && answer_json["backup_filename"].is_string());
    const std::string name = answer_json["backup_filename"].get<std::string>();
    // The name is new each time, so it is read from the answer and then used to check the answer's
    // full text.
    EXPECT_EQ(outcome.json, R"({"status":"repaired","backup_filename":")" + name + R"("})");
    // 19 characters of prefix, 36 of UUID and 5 of extension make 60. The fixed offsets below rely
    // on this length, so a mismatch ends the test here.
    ASSERT_EQ(name.size(), std::string("settings.malformed.").size() + 36 + std::string(".json").size()) << name;
    EXPECT_EQ(name.rfind("settings.malformed.", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 5), ".json");
    const std::string uuid = name.substr(19, 36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        SCOPED_TRACE(uuid);
        // The hyphens of the 8-4-4-4-12 UUID layout; every other position must be a lower-case hex
        // digit.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(uuid[i], '-');
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) && !std::isupper(uuid[i]));
        }
    }
    // The first digit of the third group gives the UUID version, here a random one.
    EXPECT_EQ(uuid[14], '4');
    // The malformed bytes are kept unchanged under the new name, and a default file takes their
    // place.
    EXPECT_EQ(read_file(m_dir / name), "not json");
    EXPECT_EQ(read_file(settings_file()), k_default_settings_file);
}

TEST_F(SettingsCommandsTest, ResetWithdrawsTheRunningConsentToo) {
    ASSERT_EQ(run("save_settings", R"({"settings":{"send_diagnostics":true,"compression_quality":40}})"),
              answer("null"));
    // Saved consent and the running flag are set by separate commands, so both are switched on
    // before the reset has to clear both.
    ASSERT_EQ(run("set_diagnostics_enabled", R"({"enabled":true})"), answer("null"));
    EXPECT_EQ(run("reset_settings_to_defaults", "{}"), answer("null"));
    EXPECT_FALSE(runtime::diagnostics_enabled().load());
    EXPECT_EQ(read_file(settings_file()), k_default_settings_file);
}

TEST_F(SettingsCommandsTest, APoisonedLockIsReported) {
    try {
        // An exception leaving the callback while the lock is held poisons it. The catch below
        // discards that exception, as only its effect on the lock is wanted.
        model::detail::with_settings_lock_for_testing([] { throw std::runtime_error("boom"); });
    } catch (const std::exception&) {
    }
    EXPECT_EQ(run("load_settings", "{}"), rejection_text("Settings lock is poisoned"));
    EXPECT_EQ(run("save_settings", R"({"settings":{}})"), rejection_text("Settings lock is poisoned"));
    EXPECT_EQ(run("repair_settings", "{}"), rejection_text("Settings lock is poisoned"));
    EXPECT_EQ(run("reset_settings_to_defaults", "{}"), rejection_text("Settings lock is poisoned"));
    // The poison would otherwise last into later tests. The load after it shows that the commands
    // work again.
    model::detail::reset_settings_lock_for_testing();
    EXPECT_EQ(run("load_settings", "{}"), answer(k_default_compact));
}

}  // namespace
}  // namespace prv::app
