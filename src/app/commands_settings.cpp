// Settings, file-name and cancel commands answered on the UI thread.

#include <string>

#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "model/settings.h"
#include "model/settings_store.h"
#include "runtime/file_helpers.h"
#include "runtime/process_flags.h"
#include "vault/vault_state.h"

namespace prv::app::detail {

void load_settings(Call& call) {
    auto settings = model::load_settings_file();
    if (!settings) {
        reject(call, settings.error());
        return;
    }
    auto text = model::write_settings_compact(*settings);
    if (!text) {
        reject(call, text.error());
        return;
    }
    answer(call, std::move(*text));
}

void save_settings(Call& call) {
    ArgReader args(call.name, call.payload);
    auto settings = args.required_with_paths("settings", model::read_settings_value);
    if (!settings) {
        reject(call, settings.error());
        return;
    }
    auto saved = model::save_settings_file(std::move(*settings));
    if (!saved) {
        reject(call, saved.error());
        return;
    }
    answer(call, "null");
}

void repair_settings(Call& call) {
    auto report = model::repair_settings_file();
    if (!report) {
        reject(call, report.error());
        return;
    }
    answer(call, model::to_json(*report));
}

void reset_settings_to_defaults(Call& call) {
    // The reset withdraws the diagnostics consent from the file; reports of
    // the running process stop with it, whatever the save then does.
    runtime::diagnostics_enabled().exchange(false);
    auto saved = model::reset_settings_to_defaults();
    if (!saved) {
        reject(call, saved.error());
        return;
    }
    // The vault in memory reports what the next backup will do, which now
    // is nothing.
    vault::reset_vault_config();
    answer(call, "null");
}

void deduplicate_path(Call& call) {
    ArgReader args(call.name, call.payload);
    auto base_path = args.path("basePath");
    if (!base_path) {
        reject(call, base_path.error());
        return;
    }
    answer(call, json_string(runtime::unique_path_in_folder(*base_path)));
}

void cancel_compression(Call& call) {
    runtime::cancel_requested().exchange(true);
    answer(call, "null");
}

}  // namespace prv::app::detail
