// Settings, file-name and cancel commands answered on the UI thread.

#include <string>

#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/detail/pending_subsystems.h"
#include "app/process_flags.h"
#include "runtime/file_helpers.h"

namespace prv::app::detail {

void load_settings(Call& call) { call.resolver.reject_text(pending::not_available_text(call.name)); }
void save_settings(Call& call) { call.resolver.reject_text(pending::not_available_text(call.name)); }
void repair_settings(Call& call) { call.resolver.reject_text(pending::not_available_text(call.name)); }
void reset_settings_to_defaults(Call& call) { call.resolver.reject_text(pending::not_available_text(call.name)); }

void deduplicate_path(Call& call) {
    ArgReader args(call.name, call.payload);
    auto base_path = args.text("basePath");
    if (!base_path) {
        reject(call, base_path.error());
        return;
    }
    answer(call, json_string(runtime::unique_path_in_folder(*base_path)));
}

void cancel_compression(Call& call) {
    cancel_requested().exchange(true);
    answer(call, "null");
}

}  // namespace prv::app::detail
