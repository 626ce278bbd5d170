#include "app/setup_hook.h"

#include "app/app_handle.h"
#include "app/pending_open_paths.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/task_runtime.h"
#include "model/settings_store.h"
#include "platform/folders.h"
#include "runtime/hardware_profile.h"
#include "runtime/working_folders.h"
#include "saving/export_journal.h"
#include "saving/temp_ledger.h"
#include "vault/vault_state.h"

namespace prv::app {

namespace {

Result<void> stop(const Error& error) { return fail(error); }

}  // namespace

SetupServices default_setup_services() {
    SetupServices s;
    s.app_data_dir = [] { return platform::application_data_folder(); };
    s.set_working_folders = [](const std::filesystem::path& dir) { return runtime::set_working_folders(dir); };
    s.set_settings_folder = [](const std::filesystem::path& dir) { return runtime::set_settings_folder(dir); };
    s.set_export_journal_dir = [](const std::filesystem::path& dir) { saving::set_export_journal_dir(dir); };
    s.repair_settings = []() -> Result<void> {
        // The report (valid, missing, repaired) matters to nobody at start.
        auto report = model::repair_settings_file();
        if (!report) return fail(report.error());
        return {};
    };
    s.load_vault_state = [] { vault::load_vault_state_from_settings(); };
    s.sweep_stale_temp_files = [](const std::filesystem::path& dir) { (void)runtime::sweep_stale_temp_files(dir); };
    s.sweep_recorded_temp_files = [](const std::filesystem::path& data_dir) {
        saving::set_temp_ledger_dir(data_dir);
        // On the blocking pool: the recorded folders are the user's, perhaps
        // on a network share that is slow or gone, which must not hold up
        // the start. A concurrent export's own sweep shares the work safely
        // (each ledger is taken under its lock by one sweep only).
        submit_blocking([] { (void)saving::sweep_recorded_temp_files(); });
    };
    s.working_output_dir = [] { return runtime::working_output_dir(); };
    s.working_input_dir = [] { return runtime::working_input_dir(); };
    s.reset_output_folder = [] { (void)runtime::reset_output_folder(); };
    s.emit_hardware_profile = [] { runtime::emit_hardware_profile(); };
    s.store_pending_paths = [](const std::vector<std::string>& paths) { store_pending_open_paths(paths); };
    return s;
}

Result<void> setup_app(Host& host, const AppContext& context, const std::vector<std::string>& paths,
                       const SetupServices& services) {
    if (auto ok = host.add_updater(context); !ok) return stop(ok.error());
    if (auto ok = host.add_process_service(); !ok) return stop(ok.error());
    if (auto ok = host.add_window_state(); !ok) return stop(ok.error());

    auto data_dir = services.app_data_dir();
    if (!data_dir) return stop(data_dir.error());
    if (auto ok = services.set_working_folders(*data_dir); !ok) return stop(ok.error());
    if (auto ok = services.set_settings_folder(*data_dir); !ok) return stop(ok.error());
    services.set_export_journal_dir(*data_dir);
    if (auto ok = services.repair_settings(); !ok) return stop(ok.error());
    services.load_vault_state();

    // What an earlier run left behind must not stop this one.
    services.sweep_stale_temp_files(services.working_output_dir());
    services.sweep_stale_temp_files(services.working_input_dir());
    services.sweep_recorded_temp_files(*data_dir);
    services.reset_output_folder();

    services.emit_hardware_profile();

    for (std::string_view label : {k_main_window, k_splash_window}) {
        if (host.has_window(label)) host.set_window_icon(label);
    }

    if (!paths.empty()) {
        services.store_pending_paths(paths);
        emit_file_association_open(paths);
        if (host.has_window(k_main_window)) {
            (void)host.unminimize_window(k_main_window);
            (void)host.focus_window(k_main_window);
        }
    }
    return {};
}

}  // namespace prv::app
