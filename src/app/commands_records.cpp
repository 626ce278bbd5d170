// Wrappers of the spawned commands that take records: each task reads its
// arguments in the table's order, then calls the body.

#include <string>

#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/detail/pending_subsystems.h"

namespace prv::app::detail {

namespace {

// PLACEHOLDER until the record readers land: accepts any value.
Result<nlohmann::json> read_any(const util::json::Value&) { return nlohmann::json(); }

void finish(Call& call, const pending::Answer& answer_text) {
    if (!answer_text) {
        reject(call, answer_text.error());
        return;
    }
    answer(call, *answer_text);
}

template <typename T>
bool take(Call& call, Result<T> read, T& out) {
    if (!read) {
        reject(call, read.error());
        return false;
    }
    out = std::move(*read);
    return true;
}

}  // namespace

void handle_images(Call& call) {
    ArgReader args(call.name, call.payload);
    nlohmann::json images;
    nlohmann::json options;
    if (!take(call, args.required("images", read_any), images)) return;
    if (!take(call, args.required("options", read_any), options)) return;
    finish(call, pending::handle_images(call.name));
}

void handle_compression(Call& call) {
    ArgReader args(call.name, call.payload);
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    std::uint64_t run_id = 0;
    bool emit_machine_mode = false;
    std::optional<nlohmann::json> settings_override;
    std::optional<std::uint16_t> jpeg_dpi;
    std::optional<bool> format_explicitly_requested;
    if (!take(call, args.optional_u32("maxWidth"), max_width)) return;
    if (!take(call, args.optional_u32("maxHeight"), max_height)) return;
    if (!take(call, args.u64("runId"), run_id)) return;
    if (!take(call, args.boolean("emitMachineModeEvent"), emit_machine_mode)) return;
    if (!take(call, args.optional("settingsOverride", read_any), settings_override)) return;
    if (!take(call, args.optional_u16("jpegDpi"), jpeg_dpi)) return;
    if (!take(call, args.optional_boolean("formatExplicitlyRequested"), format_explicitly_requested)) return;
    finish(call, pending::handle_compression(call.name));
}

void preflight_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<std::string> paths;
    nlohmann::json options;
    std::optional<std::string> preset_id;
    if (!take(call, args.texts("paths"), paths)) return;
    if (!take(call, args.required("options", read_any), options)) return;
    if (!take(call, args.optional_text("presetId"), preset_id)) return;
    finish(call, pending::preflight_images(call.name));
}

void preflight_image_data(Call& call) {
    ArgReader args(call.name, call.payload);
    nlohmann::json images;
    nlohmann::json options;
    std::optional<std::string> preset_id;
    if (!take(call, args.required("images", read_any), images)) return;
    if (!take(call, args.required("options", read_any), options)) return;
    if (!take(call, args.optional_text("presetId"), preset_id)) return;
    finish(call, pending::preflight_image_data(call.name));
}

void export_compressed_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string destination;
    nlohmann::json results;
    std::optional<bool> strip_exif;
    std::map<std::string, std::string> rename_map;
    std::map<std::string, std::string> relative_path_map;
    if (!take(call, args.text("destination"), destination)) return;
    if (!take(call, args.required("results", read_any), results)) return;
    if (!take(call, args.optional_boolean("stripExif"), strip_exif)) return;
    if (!take(call, args.text_map("renameMap"), rename_map)) return;
    if (!take(call, args.text_map("relativePathMap"), relative_path_map)) return;
    finish(call, pending::export_compressed_images(call.name));
}

}  // namespace prv::app::detail
