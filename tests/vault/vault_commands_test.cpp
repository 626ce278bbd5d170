// The vault's configuration commands through the dispatcher, byte for byte.

#include "vault/vault_commands.h"

#include <stdexcept>

#include "vault/backup.h"
#include "vault_test_support.h"

namespace prv::vault {
namespace {

namespace fs = std::filesystem;

using testing::answer;
using testing::k_start;
using testing::k_start_json;
using testing::read_file;
using testing::rejection;
using testing::run;
using testing::write_file;

// The status of a vault that was never set up. Answers are compared as text, so the keys stand in
// alphabetical order. Tests of failed loads and refused changes use it too, to show that memory
// kept its defaults.
constexpr const char* k_fresh_status =
    R"({"enabled":false,"history_count":0,"last_verified":null,"path":null,"verification_method":"checksum"})";

class VaultCommandsTest : public testing::VaultTest {};

TEST_F(VaultCommandsTest, FreshStatusIsTheDefaults) {
    EXPECT_EQ(run("get_vault_status", "{}"), answer(k_fresh_status));
    EXPECT_EQ(run("check_bypass_status", "{}"), answer(R"({"active":false,"remaining_seconds":0})"));
    // An empty history answers with an empty array, not null or an error, whether the limit is
    // zero, positive, null or absent.
    for (const char* payload : {R"({"limit":0})", R"({"limit":5})", R"({"limit":null})", "{}"}) {
        SCOPED_TRACE(payload);
        EXPECT_EQ(run("get_backup_history", payload), answer("[]"));
    }
}

// The settings are saved first, then the load takes their vault part into memory, where the status
// command reads it. Each vault field differs from its default, so one that the load left out would
// show in the answer.
TEST_F(VaultCommandsTest, StartUpTakesTheVaultFromTheSettingsFile) {
    model::AppSettings settings;
    settings.vault.vault_enabled = true;
    settings.vault.backup_path = "/srv/vault";
    settings.vault.verification_method = model::VerificationMethod::full;
    settings.vault.last_verified = model::SystemTime{5, 600};
    settings.vault.backup_history.push_back({"/in/a.jpg", "/srv/vault/a.jpg", {7, 0}, model::VerificationMethod::full, true, {}});
    ASSERT_TRUE(model::save_settings_file(settings));

    load_vault_state_from_settings();
    EXPECT_EQ(run("get_vault_status", "{}"),
              answer(R"({"enabled":true,"history_count":1,"last_verified":{"nanos_since_epoch":600,"secs_since_epoch":5},)"
                     R"("path":"/srv/vault","verification_method":"full"})"));

    // Resetting the settings resets what the vault reports with them.
    EXPECT_EQ(run("reset_settings_to_defaults", "{}"), answer("null"));
    // The reset reaches the vault state in memory as well as the file, without another load: the
    // history count and the verification time are back to their defaults too.
    EXPECT_EQ(run("get_vault_status", "{}"), answer(k_fresh_status));
}

TEST_F(VaultCommandsTest, StartUpWithUnreadableSettingsKeepsTheDefaults) {
    // A fresh fixture has no settings file, which would be an ordinary first start. The fault
    // turns this into a file that can't be opened, and it lasts until the test ends.
    platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, -1});
    load_vault_state_from_settings();
    EXPECT_EQ(run("get_vault_status", "{}"), answer(k_fresh_status));
}

// Names of methods match in any case but aren't trimmed, and are reported in lower case. Folders
// are kept as typed, so "/v/" and "/media/Backup Ü/./v" come back unchanged. A null or absent path
// is accepted, while an empty one is refused as relative.
TEST_F(VaultCommandsTest, SetVaultSettingsMethodsAndPaths) {
    // Varies only the path. The JSON library quotes it, so a path with special characters still
    // makes a valid payload.
    const auto with_path = [](const std::string& path) {
        return R"({"vaultEnabled":true,"backupPath":)" + nlohmann::json(path).dump() + R"(,"verificationMethod":"size"})";
    };
    const std::string data = app_data().native();
    // A path through this link doesn't start with the data folder's text but leads into it, so the
    // check has to resolve links to refuse it.
    fs::create_symlink(m_data.path() / "app", m_data.path() / "linked-app");
    // "app-backups" starts with the same letters as the data folder "app", so a plain text prefix
    // test would refuse it. Only whole path elements may decide.
    const std::string beside = (m_data.path() / "app-backups").native();
    // Kept in a variable of its own because the table stores a pointer to its text, which has to
    // stay valid through the loop.
    const std::string beside_status = R"({"enabled":true,"history_count":0,"last_verified":null,"path":)" +
                                      nlohmann::json(beside).dump() + R"(,"verification_method":"size"})";
    // Names the data folder, not the path that was sent, so the same text fits all the ways into
    // it: directly, with a trailing separator, through ".." or through the link.
    const std::string inside_data = "The backup folder cannot be inside Pravolin's own data folder (" + data +
                                    "), where working files are deleted at every run. Choose another folder.";
    const struct {
        const char* name;
        std::string payload;
        const char* status;  // nullptr: refused with `refusal`
        std::string refusal;
    } cases[] = {
        {"capitals", R"({"vaultEnabled":true,"backupPath":"/media/Backup Ü/./v","verificationMethod":"FULL"})",
         R"({"enabled":true,"history_count":0,"last_verified":null,"path":"/media/Backup Ü/./v","verification_method":"full"})",
         ""},
        {"mixed case checksum", R"({"vaultEnabled":false,"backupPath":"/v","verificationMethod":"ChEcKsUm"})",
         R"({"enabled":false,"history_count":0,"last_verified":null,"path":"/v","verification_method":"checksum"})", ""},
        {"size", R"({"vaultEnabled":true,"backupPath":"/v/","verificationMethod":"Size"})",
         R"({"enabled":true,"history_count":0,"last_verified":null,"path":"/v/","verification_method":"size"})", ""},
        {"null path", R"({"vaultEnabled":true,"backupPath":null,"verificationMethod":"size"})",
         R"({"enabled":true,"history_count":0,"last_verified":null,"path":null,"verification_method":"size"})", ""},
        {"absent path", R"({"vaultEnabled":true,"verificationMethod":"checksum"})",
         R"({"enabled":true,"history_count":0,"last_verified":null,"path":null,"verification_method":"checksum"})", ""},
        {"another name", R"({"vaultEnabled":true,"backupPath":"/x","verificationMethod":"sha256"})", nullptr,
         "Unknown verification method \"sha256\". Choose size, checksum or full."},
        {"empty name", R"({"vaultEnabled":true,"backupPath":"/x","verificationMethod":""})", nullptr,
         "Unknown verification method \"\". Choose size, checksum or full."},
        {"padded name", R"({"vaultEnabled":true,"backupPath":"/x","verificationMethod":" full"})", nullptr,
         "Unknown verification method \" full\". Choose size, checksum or full."},
        {"dotted capital I lower-cases to two code points",
         R"({"vaultEnabled":true,"backupPath":"/x","verificationMethod":"S\u0130ZE"})", nullptr,
         "Unknown verification method \"S\u0130ZE\". Choose size, checksum or full."},
        {"a relative folder", with_path("photos/vault"), nullptr,
         "The backup folder must be a full path: \"photos/vault\" is relative."},
        {"an empty folder", with_path(""), nullptr, "The backup folder must be a full path: \"\" is relative."},
        {"the working input folder", with_path(input().native()), nullptr, inside_data},
        {"inside the working input folder", with_path((input() / "vault").native()), nullptr, inside_data},
        {"the data folder with a trailing separator", with_path(data + "/"), nullptr, inside_data},
        {"elsewhere in the data folder", with_path(data + "/settings/../backups"), nullptr, inside_data},
        {"the data folder through a link", with_path((m_data.path() / "linked-app" / "vault").native()), nullptr,
         inside_data},
        {"beside the data folder", with_path(beside), beside_status.c_str(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a known vault, so a refusal shows it changed nothing.
        ASSERT_EQ(run("set_vault_settings", R"({"vaultEnabled":false,"backupPath":"/old","verificationMethod":"full"})"),
                  answer("null"));
        // Taken after the known vault is set and before the case runs. A refusal must leave the
        // file the same byte for byte, which also rules out saving it again with equal values.
        const std::string before = read_file(settings_file());
        const std::string status_before = run("get_vault_status", "{}").json;
        if (c.status == nullptr) {
            EXPECT_EQ(run("set_vault_settings", c.payload), rejection(c.refusal));
            EXPECT_EQ(read_file(settings_file()), before);
            EXPECT_EQ(run("get_vault_status", "{}"), answer(status_before));
            // A refused case has a null status, and the parsing below needs text.
            continue;
        }
        EXPECT_EQ(run("set_vault_settings", c.payload), answer("null"));
        EXPECT_EQ(run("get_vault_status", "{}"), answer(c.status));
        // The file holds the same three values as memory.
        auto saved = model::load_settings_file();
        ASSERT_TRUE(saved);
        // The expected answer serves for the file too: it is parsed so that its values can be
        // compared one by one with the saved fields.
        auto status = nlohmann::json::parse(c.status);
        EXPECT_EQ(saved->vault.vault_enabled, status["enabled"].get<bool>());
        // A null path in the answer has to be an absent path in the file, not an empty one.
        EXPECT_EQ(saved->vault.backup_path.has_value(), !status["path"].is_null());
        if (saved->vault.backup_path) {
            // Compared as text, because two fs::path values are equal when their elements are,
            // even if one repeats a separator.
            EXPECT_EQ(saved->vault.backup_path->native(), status["path"].get<std::string>());
        }
        EXPECT_EQ(model::token(saved->vault.verification_method), status["verification_method"].get<std::string>());
    }
}

// The command rewrites the settings file, so everything it doesn't own has to survive: quality,
// compression method, output folder and history all get values here that the final comparison
// checks.
TEST_F(VaultCommandsTest, SetVaultSettingsChangesItsThreeFieldsAndTheVerificationTime) {
    const fs::path vault = m_data.path() / "vault";
    fs::create_directories(vault);
    stage("a.jpg", "A");  // something to verify
    model::AppSettings settings;
    settings.compression_quality = 90.0f;
    settings.method = model::CompressionMethod::lossless;
    settings.output_folder = "/home/u/out";
    settings.vault.vault_enabled = true;
    settings.vault.backup_path = vault;
    settings.vault.last_verified = model::SystemTime{11, 0};
    settings.vault.backup_history.push_back({"/in/a.jpg", "/v/a.jpg", {9, 0}, model::VerificationMethod::size, true, {}});
    // The file ends up with the later of its own verification time and the one in memory. With 11
    // s in the file, a verification at k_start replaces it, but 5 s in memory doesn't. The status
    // shows the memory's time, so in the last case it reports 5 s while the file keeps 11 s.
    static const struct {
        const char* name;
        bool verify;                              // verify_vault_now since the launch
        std::optional<model::SystemTime> memory;  // else a time set in memory, if any
        model::SystemTime stored;                 // last_verified in the file afterwards
        const char* status_time;
    } cases[] = {
        {"nothing verified since the launch", false, std::nullopt, {11, 0},
         R"({"nanos_since_epoch":0,"secs_since_epoch":11})"},
        {"a verification since the launch reaches the file", true, std::nullopt, to_system_time(k_start), k_start_json},
        {"an older time in memory leaves the file's", false, model::SystemTime{5, 0}, {11, 0},
         R"({"nanos_since_epoch":0,"secs_since_epoch":5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case rewrites the file, so it is put back first. The load then resets memory to it,
        // which clears the time left by the case before.
        ASSERT_TRUE(model::save_settings_file(settings));
        load_vault_state_from_settings();
        if (c.verify) {
            // The clock still stands at k_start, which becomes the time of this verification.
            ASSERT_TRUE(run("verify_vault_now", "{}").ok);
        }
        // Has to follow the load, which would otherwise replace this time with the file's 11 s.
        if (c.memory) set_last_verified(*c.memory);

        ASSERT_EQ(run("set_vault_settings", R"({"vaultEnabled":true,"backupPath":"/v","verificationMethod":"size"})"),
                  answer("null"));
        auto saved = model::load_settings_file();
        ASSERT_TRUE(saved);
        // Starts from the settings as saved and changes only what the command may change, so
        // comparing the whole finds any other field it touched. vault_enabled is true before and
        // after.
        model::AppSettings expected = settings;
        expected.vault.backup_path = "/v";
        expected.vault.verification_method = model::VerificationMethod::size;
        expected.vault.last_verified = c.stored;
        EXPECT_EQ(*saved, expected);
        EXPECT_EQ(run("get_vault_status", "{}"),
                  answer(std::string(R"({"enabled":true,"history_count":1,"last_verified":)") + c.status_time +
                         R"(,"path":"/v","verification_method":"size"})"));
    }
}

// The command has to load the settings before it can change three of their fields. If it went on
// with defaults after a failed load, it would overwrite the user's other settings.
TEST_F(VaultCommandsTest, SetVaultSettingsRefusesWhenTheSettingsCannotBeLoaded) {
    // Holds a single setting and has its own spacing, so any rewrite of the file would change its
    // bytes.
    const std::string user_file = R"({"compression_quality": 60.0})";
    write_file(settings_file(), user_file);
    {
        // The settings exist but cannot be read right now.
        platform::ScopedFault fault({platform::FileOp::open, EACCES, "settings.json", 0, -1});
        EXPECT_EQ(run("set_vault_settings", R"({"vaultEnabled":true,"backupPath":"/v","verificationMethod":"full"})"),
                  rejection("Permission denied (os error 13)"));
    }
    EXPECT_EQ(read_file(settings_file()), user_file);
    // Memory must not run ahead of the file: a change that wasn't saved isn't reported either.
    EXPECT_EQ(run("get_vault_status", "{}"), answer(k_fresh_status));

    try {
        // An exception that leaves the function while the lock is held poisons the lock. It is
        // caught here only so that the test can go on. The lock then stays poisoned, and later
        // changes are refused, until the fixture's TearDown resets it.
        model::detail::with_settings_lock_for_testing([] { throw std::runtime_error("boom"); });
    } catch (const std::exception&) {
    }
    EXPECT_EQ(run("set_vault_settings", R"({"vaultEnabled":true,"backupPath":"/v","verificationMethod":"full"})"),
              rejection("Settings lock is poisoned"));
    EXPECT_EQ(run("get_vault_status", "{}"), answer(k_fresh_status));
}

TEST_F(VaultCommandsTest, BypassWindowOnTheClock) {
    // The remaining time is rounded down to whole seconds: one tick after the request 299.9999999
    // s are left, shown as 299. One tick before the end shows 0 while the window is still active,
    // so the two values can't be derived from each other. A new request restarts the window: made
    // at 10,200 s, it moves the end from 10,400 s to 10,500 s, which leaves 100 s at 10,400 s.
    static const struct {
        const char* name;
        FileTime at;           // ticks after the first request
        bool request;          // request a bypass at this moment first
        const char* expected;  // check_bypass_status
    } steps[] = {
        {"first request", 0, true, R"({"active":true,"remaining_seconds":300})"},
        {"one tick later", 1, false, R"({"active":true,"remaining_seconds":299})"},
        {"299 s", 299 * k_ticks_per_second, false, R"({"active":true,"remaining_seconds":1})"},
        {"just before the end", 300 * k_ticks_per_second - 1, false, R"({"active":true,"remaining_seconds":0})"},
        {"300 s", 300 * k_ticks_per_second, false, R"({"active":false,"remaining_seconds":0})"},
        {"long after", 10'000 * k_ticks_per_second, false, R"({"active":false,"remaining_seconds":0})"},
        {"a new request", 10'100 * k_ticks_per_second, true, R"({"active":true,"remaining_seconds":300})"},
        {"re-request 100 s into a window", 10'200 * k_ticks_per_second, true,
         R"({"active":true,"remaining_seconds":300})"},
        {"a tick after that", 10'200 * k_ticks_per_second + 1, false, R"({"active":true,"remaining_seconds":299})"},
        {"the first window's end no longer counts", 10'400 * k_ticks_per_second, false,
         R"({"active":true,"remaining_seconds":100})"},
    };
    // The steps build on each other and must run in order, as a window opened in one is read in
    // those after it. Each time counts from k_start, not from the step before.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        *m_now = k_start + s.at;
        // The request comes after the clock is set and before the status is read, so its own step
        // shows the full 300 s.
        if (s.request) {
            EXPECT_EQ(run("request_bypass", "{}"), answer("null"));
        }
        EXPECT_EQ(run("check_bypass_status", "{}"), answer(s.expected));
    }
}

TEST_F(VaultCommandsTest, HistoryNewestFirstWithLimit) {
    const auto vault = m_data.path() / "vault";
    stage("a.jpg", "A");
    stage("b.png", "BB");
    ASSERT_TRUE(backup_staged_inputs(std::vector{input() / "a.jpg"}, vault, model::VerificationMethod::size));
    // One second between the backups gives the second record the later time expected below, ending
    // in 646 instead of 645.
    advance(k_ticks_per_second);
    ASSERT_TRUE(backup_staged_inputs(std::vector{input() / "b.png"}, vault, model::VerificationMethod::full));

    // The paths are put between the quotes as they are, so this text is right only while the
    // temporary folder's path needs no JSON escapes.
    const std::string a = R"({"backup_path":")" + (vault / "a.jpg").native() +
                          R"(","error":null,"method":"size","original_path":")" + (input() / "a.jpg").native() +
                          R"(","success":true,"verified_at":)" + k_start_json + "}";
    const std::string b = R"({"backup_path":")" + (vault / "b.png").native() +
                          R"(","error":null,"method":"full","original_path":")" + (input() / "b.png").native() +
                          R"(","success":true,"verified_at":{"nanos_since_epoch":123456700,"secs_since_epoch":1704164646}})";
    // A limit above the number of records returns them all, 1 returns only the newest, and 0
    // returns none rather than meaning no limit.
    static const struct {
        const char* payload;
        int count;  // newest first
    } cases[] = {{"{}", 2}, {R"({"limit":null})", 2}, {R"({"limit":5})", 2}, {R"({"limit":1})", 1}, {R"({"limit":0})", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        std::string expected = "[";
        if (c.count >= 1) expected += b;
        // The comma can be added without a check, because a count of two has already put b in
        // front.
        if (c.count >= 2) expected += "," + a;
        expected += "]";
        EXPECT_EQ(run("get_backup_history", c.payload), answer(expected));
    }
    // The status counts the whole history, whatever limit was asked for before.
    EXPECT_EQ(nlohmann::json::parse(run("get_vault_status", "{}").json)["history_count"], 2);
}

}  // namespace
}  // namespace prv::vault
