#pragma once
// Shared by the vault tests: a fixture with its own working and settings
// folders, a fresh vault state on a fake clock and a recording event sink,
// plus calls through the dispatcher and small file helpers.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/command_test_support.h"
#include "app/events.h"
#include "model/detail/settings_store_testing.h"
#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/detail/working_folders_testing.h"
#include "runtime/working_folders.h"
#include "support/settings_files.h"
#include "support/temp_dir.h"
#include "vault/detail/vault_state_testing.h"
#include "vault/vault_state.h"

namespace prv::vault::testing {

namespace fs = std::filesystem;

// 2024-01-02T03:04:05.1234567Z as 100-ns intervals since 1601.
inline constexpr FileTime k_start = 116'444'736'000'000'000 + 1'704'164'645LL * k_ticks_per_second + 1'234'567;
inline constexpr const char* k_start_json = R"({"nanos_since_epoch":123456700,"secs_since_epoch":1704164645})";

inline void write_file(const fs::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

using prv::testing::read_file;

using app::testing::answer;
using app::testing::Outcome;
// The vault commands answer at once.
inline Outcome run(const std::string& name, const std::string& payload) { return app::testing::run_command(name, payload); }
inline Outcome rejection(const std::string& text) { return app::testing::rejection_text(text); }

class VaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtime::detail::reset_working_folders_for_testing();
        ASSERT_TRUE(runtime::set_working_folders(app_data()));
        ASSERT_TRUE(runtime::set_settings_folder(app_data()));
        detail::reset_vault_state_for_testing();
        m_now = std::make_shared<FileTime>(k_start);
        detail::set_vault_clock_for_testing([now = m_now] { return *now; });
        app::set_event_sink(m_events);
    }
    void TearDown() override {
        app::set_event_sink(nullptr);
        platform::clear_faults();
        model::detail::reset_settings_lock_for_testing();
        detail::set_vault_clock_for_testing({});
        detail::reset_vault_state_for_testing();
        runtime::detail::reset_working_folders_for_testing();
    }

    void advance(FileTime ticks) { *m_now += ticks; }
    // The application data folder, beside the vaults the tests make in
    // m_data: a vault inside it is refused.
    fs::path app_data() const { return m_data.path() / "app"; }
    fs::path input() const { return runtime::working_input_dir(); }
    fs::path settings_file() const { return app_data() / "settings" / "settings.json"; }
    // Stages a file in the working input folder and answers its path.
    fs::path stage(const std::string& name, std::string_view content) const {
        write_file(input() / name, content);
        return input() / name;
    }
    // Saves settings whose vault is enabled on `folder` with `method`.
    void enable_vault(const fs::path& folder, model::VerificationMethod method = model::VerificationMethod::checksum) {
        model::AppSettings settings;
        settings.vault.vault_enabled = true;
        settings.vault.backup_path = folder;
        settings.vault.verification_method = method;
        ASSERT_TRUE(model::save_settings_file(settings));
    }

    prv::testing::TempDir m_data;
    std::shared_ptr<FileTime> m_now;
    std::shared_ptr<app::RecordingEventSink> m_events = std::make_shared<app::RecordingEventSink>();
};

}  // namespace prv::vault::testing
