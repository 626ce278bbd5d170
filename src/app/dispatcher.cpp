/*
 * Maps a call's name to a command body through a fixed table, then runs the body on the calling
 * thread or as a spawned task. A call passes from dispatch to invoke_handler, which looks up the
 * name and hands the call to run_guarded, where exceptions and silent returns become rejections.
 * An unknown name leaves the call with dispatch, which rejects it. The origin check is separate:
 * dispatch does not consult caller_allowed, so its caller decides when to apply it.
 */
#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <memory>

#include "app/detail/commands.h"
#include "app/task_runtime.h"
#include "util/fault_hook.h"

namespace prv::app {

namespace {

// An `at_once` body finishes before invoke_handler returns and holds up the calling thread
// meanwhile; a `spawned` one may still be running after that.
enum class Runs { at_once, spawned };

struct Command {
    std::string_view name;
    detail::CommandBody body;
    Runs runs;
};

// The size must match the number of entries. Too many fail to compile, but too few leave trailing
// entries with an empty name and a null body, which a call with an empty name would match.
constexpr std::array<Command, 40> k_commands = {{
    {"frontend_ready", detail::frontend_ready, Runs::at_once},
    {"open_folder", detail::open_folder, Runs::at_once},
    {"take_pending_open_paths", detail::take_pending_open_paths_command, Runs::at_once},
    {"get_original_images", detail::get_original_images, Runs::at_once},
    {"get_compressed_images", detail::get_compressed_images, Runs::at_once},
    {"set_diagnostics_enabled", detail::set_diagnostics_enabled, Runs::at_once},
    {"cancel_compression", detail::cancel_compression, Runs::at_once},
    {"load_settings", detail::load_settings, Runs::at_once},
    {"save_settings", detail::save_settings, Runs::at_once},
    {"repair_settings", detail::repair_settings, Runs::at_once},
    {"reset_settings_to_defaults", detail::reset_settings_to_defaults, Runs::at_once},
    {"folder_has_files", detail::folder_has_files, Runs::at_once},
    {"check_existing_files", detail::check_existing_files, Runs::at_once},
    {"save_single_compressed_image", detail::save_single_compressed_image, Runs::at_once},
    {"request_bypass", detail::request_bypass, Runs::at_once},
    {"get_presets", detail::get_presets, Runs::at_once},
    {"probe_writable_folder", detail::probe_writable_folder, Runs::at_once},
    {"discover_save_locations", detail::discover_save_locations, Runs::at_once},
    {"deduplicate_path", detail::deduplicate_path, Runs::at_once},
    {"get_downloads_folder", detail::get_downloads_folder, Runs::at_once},
    {"get_vault_status", detail::get_vault_status, Runs::at_once},
    {"verify_vault_now", detail::verify_vault_now, Runs::at_once},
    {"set_vault_settings", detail::set_vault_settings, Runs::at_once},
    {"get_backup_history", detail::get_backup_history, Runs::at_once},
    {"check_bypass_status", detail::check_bypass_status, Runs::at_once},
    {"webp_compression", detail::webp_compression, Runs::at_once},
    {"lossy_compression", detail::lossy_compression, Runs::at_once},
    {"lossless_compression", detail::lossless_compression, Runs::at_once},
    {"handle_images", detail::handle_images, Runs::spawned},
    {"handle_compression", detail::handle_compression, Runs::spawned},
    {"inspect_image_file", detail::inspect_image_file, Runs::spawned},
    {"scan_image_folder", detail::scan_image_folder, Runs::spawned},
    {"preflight_images", detail::preflight_images, Runs::spawned},
    {"preflight_image_data", detail::preflight_image_data, Runs::spawned},
    {"export_compressed_images", detail::export_compressed_images, Runs::spawned},
    {"browse_images_dialog", detail::browse_images_dialog, Runs::spawned},
    {"select_vault_folder", detail::select_vault_folder, Runs::spawned},
    {"get_moondream_advice", detail::get_moondream_advice, Runs::spawned},
    {"list_models", detail::list_models, Runs::spawned},
    {"check_ollama", detail::check_ollama, Runs::spawned},
}};

// Exact, case-sensitive match. The pointer refers to the static table, so a spawned task can keep
// it after this call chain has returned.
const Command* find_command(std::string_view name) {
    for (const Command& command : k_commands) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

// The fence around every command body: whatever it throws, the call is
// still answered exactly once (a resolved call ignores the rejection).
void run_guarded(const Command& command, Call& call) {
    // A std::exception adds its text, so open_folder throwing "x" is rejected with "Command
    // open_folder failed: x"; other exceptions carry no text to add.
    try {
        command.body(call);
    } catch (const std::exception& error) {
        util::report_caught_fault(util::FaultSite::command, command.name);
        call.resolver.reject_text("Command " + std::string(command.name) + " failed: " + error.what());
    } catch (...) {
        util::report_caught_fault(util::FaultSite::command, command.name);
        call.resolver.reject_text("Command " + std::string(command.name) + " failed");
    }
    // A body must answer before it returns. One that leaves its answer to later work is rejected
    // here first.
    if (!call.resolver.done()) {
        call.resolver.reject_text("Command " + std::string(command.name) + " ended without an answer");
    }
}

}  // namespace

bool is_command_name(std::string_view name) { return find_command(name) != nullptr; }

// True means the name was found, not that the command succeeded; failures travel through the
// call's resolver. The call is moved from only after the lookup succeeds, so on false the caller
// still owns it intact.
bool invoke_handler(Call&& call) {
    const Command* command = find_command(call.name);
    if (command == nullptr) {
        return false;
    }
    if (command->runs == Runs::at_once) {
        // From here the caller's object is spent, and the call lives until the body and its
        // fallback answers are done.
        Call taken = std::move(call);
        run_guarded(*command, taken);
        return true;
    }
    // std::function needs a copyable callable; the call itself moves once,
    // into shared ownership of the task.
    auto owned = std::make_shared<Call>(std::move(call));
    try {
        // The lambda copies `owned`, so this scope still holds the call and can reject it if
        // spawn_task throws.
        spawn_task([command, owned] { run_guarded(*command, *owned); });
    } catch (const std::exception& error) {
        // No thread could be started: the call is still answered, now.
        owned->resolver.reject_text("Command " + std::string(command->name) + " failed: " + error.what());
    }
    return true;
}

void dispatch(Call call) {
    if (!invoke_handler(std::move(call))) {
        // Reading `call` after std::move is valid here because invoke_handler returns false before
        // moving anything out of it.
        call.resolver.reject_text(not_found_text(call.name));
    }
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed"; }

// All three conditions must hold. Without the emptiness test, an unset own origin would equal an
// empty caller origin and be allowed. Origins are compared as exact text, so a difference in case
// or a trailing slash is refused.
bool caller_allowed(std::string_view window_label, std::string_view origin, std::string_view own_origin) {
    return window_label == "main" && !own_origin.empty() && origin == own_origin;
}

}  // namespace prv::app
