#include "app/dispatcher.h"

#include <algorithm>
#include <array>

namespace prv::app {

namespace {

constexpr std::array<std::string_view, 40> k_command_names = {
    "frontend_ready",          "open_folder",
    "take_pending_open_paths", "get_original_images",
    "get_compressed_images",   "set_diagnostics_enabled",
    "cancel_compression",      "load_settings",
    "save_settings",           "repair_settings",
    "reset_settings_to_defaults", "folder_has_files",
    "check_existing_files",    "save_single_compressed_image",
    "request_bypass",          "get_presets",
    "probe_writable_folder",   "discover_save_locations",
    "deduplicate_path",        "get_downloads_folder",
    "get_vault_status",        "verify_vault_now",
    "set_vault_settings",      "get_backup_history",
    "check_bypass_status",     "webp_compression",
    "lossy_compression",       "lossless_compression",
    "handle_images",           "handle_compression",
    "inspect_image_file",      "scan_image_folder",
    "preflight_images",        "preflight_image_data",
    "export_compressed_images", "browse_images_dialog",
    "select_vault_folder",     "get_moondream_advice",
    "list_models",             "check_ollama",
};

}  // namespace

bool is_command_name(std::string_view name) {
    return std::find(k_command_names.begin(), k_command_names.end(), name) != k_command_names.end();
}

bool invoke_handler(Call&& call) {
    if (!is_command_name(call.name)) {
        return false;
    }
    Call taken = std::move(call);
    taken.resolver.reject_text("Command " + taken.name + " is not available yet");
    return true;
}

void dispatch(Call call) {
    if (!invoke_handler(std::move(call))) {
        call.resolver.reject_text(not_found_text(call.name));
    }
}

std::string not_found_text(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

std::string not_allowed_text(std::string_view name) {
    return "Command " + std::string(name) + " not allowed";
}

bool caller_allowed(std::string_view window_label, std::string_view origin, std::string_view own_origin) {
    return window_label == "main" && !own_origin.empty() && origin == own_origin;
}

}  // namespace prv::app
