#pragma once
// The setup hook: run once on the UI thread after the host has created its
// windows and before any command or page load. It adds the updater, process
// and window-state services, fixes the working and settings folders, repairs
// the settings and loads the vault state from them, clears what an earlier run left behind, announces the
// hardware profile, sets the window icons and hands the command-line paths
// to the front end.
// Thread safety: UI thread only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/result.h"

namespace prv::app {

class Host;
struct AppContext;

// The services the hook calls, one member per step that reaches outside the
// host. default_setup_services() wires the real ones; tests replace members
// to provoke failures.
struct SetupServices {
    // The application data folder: the user's data folder joined with the
    // identifier.
    std::function<Result<std::filesystem::path>()> app_data_dir;
    std::function<Result<void>(const std::filesystem::path&)> set_working_folders;
    std::function<Result<void>(const std::filesystem::path&)> set_settings_folder;
    // Fixes the export journal's folder (cannot fail; a folder already set
    // stays).
    std::function<void(const std::filesystem::path&)> set_export_journal_dir;
    // Repairs settings.json; the report is not needed here.
    std::function<Result<void>()> repair_settings;
    // Takes the vault configuration of the repaired settings into memory.
    std::function<void()> load_vault_state;
    // Sweeps stale temporary files from one folder (errors are ignored).
    std::function<void(const std::filesystem::path&)> sweep_stale_temp_files;
    // Fixes the ledger of the temporary files saving creates in the user's
    // folders (under the application data folder) and starts the removal of
    // the leftovers it records of runs that ended, in the background
    // (nothing fails).
    std::function<void(const std::filesystem::path&)> sweep_recorded_temp_files;
    std::function<std::filesystem::path()> working_output_dir;
    std::function<std::filesystem::path()> working_input_dir;
    // Empties the working output folder (errors are ignored).
    std::function<void()> reset_output_folder;
    std::function<void()> emit_hardware_profile;
    // Appends the start-up paths to the pending open paths.
    std::function<void(const std::vector<std::string>&)> store_pending_paths;
};

SetupServices default_setup_services();

// Runs the hook, in order: updater, process service, window state (each
// stops the start on failure); the application data folder; the working
// folders and the settings folder (stop on failure); the export journal's
// folder (the application data folder itself); the settings repair
// (stops with the repair's text); the vault state from the settings; the
// stale-file sweeps of the output then the input folder, the sweep of the
// temporary files earlier runs recorded in the user's folders, and the
// emptying of the output folder (failures ignored); "hardware_profile"; the icons of "main" and "splashscreen" where
// those windows exist; and, when `paths` is not empty, the pending open
// paths, one "file-association-open" event and un-minimising and focusing
// "main" (each failure ignored). Answers the first stopping step's error.
// `paths` are the command-line arguments after the program path, unchanged.
Result<void> setup_app(Host& host, const AppContext& context, const std::vector<std::string>& paths,
                       const SetupServices& services);

}  // namespace prv::app
