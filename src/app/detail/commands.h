#pragma once
// The command bodies the dispatcher's table points at, grouped by where
// their behaviour lives, plus the seams the tests use.
// Thread safety: each command runs on the thread the dispatcher gives it
// (the UI thread for inline and synchronous commands, a runtime worker for
// spawned ones) and owns its call.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/call.h"
#include "util/result.h"

namespace prv::app::detail {

// A command body: reads its arguments from the call and resolves it.
using CommandBody = void (*)(Call& call);

// Window, folder and start-up commands.
void frontend_ready(Call& call);
void open_folder(Call& call);
void take_pending_open_paths_command(Call& call);
void get_original_images(Call& call);
void get_compressed_images(Call& call);
void set_diagnostics_enabled(Call& call);

// Settings, file-name and cancel commands.
void load_settings(Call& call);
void save_settings(Call& call);
void repair_settings(Call& call);
void reset_settings_to_defaults(Call& call);
void deduplicate_path(Call& call);
void cancel_compression(Call& call);

// The two pickers (spawned).
void browse_images_dialog(Call& call);
void select_vault_folder(Call& call);

// Commands of subsystems wired through subsystem_calls.cpp.
void folder_has_files(Call& call);
void check_existing_files(Call& call);
void save_single_compressed_image(Call& call);
void request_bypass(Call& call);
void get_presets(Call& call);
void probe_writable_folder(Call& call);
void discover_save_locations(Call& call);
void get_downloads_folder(Call& call);
void get_vault_status(Call& call);
void verify_vault_now(Call& call);
void set_vault_settings(Call& call);
void get_backup_history(Call& call);
void check_bypass_status(Call& call);
void webp_compression(Call& call);
void lossy_compression(Call& call);
void lossless_compression(Call& call);
void handle_images(Call& call);
void handle_compression(Call& call);
void inspect_image_file(Call& call);
void scan_image_folder(Call& call);
void preflight_images(Call& call);
void preflight_image_data(Call& call);
void export_compressed_images(Call& call);
void get_moondream_advice(Call& call);
void list_models(Call& call);
void check_ollama(Call& call);

// Test seam: how `open_folder` starts the file manager. The default is the
// platform's open_folder_in_file_manager; nullptr restores it.
using FolderOpener = std::function<Result<void>(const std::filesystem::path& folder)>;
void set_folder_opener(FolderOpener opener);

// The MIME type of a file name by its extension (lower-cased): image/jpeg,
// image/png, image/webp, else application/octet-stream.
std::string mime_type_for_file_name(std::string_view file_name);

}  // namespace prv::app::detail
