// Wrappers of the spawned commands that take records: each task reads its
// arguments in the table's order, then calls the body.

#include <string>

#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/detail/pending_subsystems.h"
#include "app/task_runtime.h"
#include "model/compression.h"
#include "model/intake.h"
#include "model/settings.h"

namespace prv::app::detail {

namespace {

Result<std::vector<model::CompressionResult>> read_compression_results(const util::json::Value& value) {
    return util::json::read_sequence(value, model::read_compression_result);
}

}  // namespace

void handle_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<model::ImageData> images;
    model::CompressOptions options;
    if (!take(call, args.required("images", model::read_image_data_list), images)) return;
    if (!take(call, args.required("options", model::read_compress_options), options)) return;
    finish(call, pending::handle_images(images, options));
}

void handle_compression(Call& call) {
    ArgReader args(call.name, call.payload);
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    std::uint64_t run_id = 0;
    bool emit_machine_mode = false;
    std::optional<model::AppSettings> settings_override;
    std::optional<std::uint16_t> jpeg_dpi;
    std::optional<bool> format_explicitly_requested;
    if (!take(call, args.optional_u32("maxWidth"), max_width)) return;
    if (!take(call, args.optional_u32("maxHeight"), max_height)) return;
    if (!take(call, args.u64("runId"), run_id)) return;
    if (!take(call, args.boolean("emitMachineModeEvent"), emit_machine_mode)) return;
    if (!take(call, args.optional("settingsOverride", model::read_settings_value), settings_override)) return;
    if (!take(call, args.optional_u16("jpegDpi"), jpeg_dpi)) return;
    if (!take(call, args.optional_boolean("formatExplicitlyRequested"), format_explicitly_requested)) return;
    pending::CompressionRequest request{max_width,   max_height, run_id, emit_machine_mode, std::move(settings_override),
                                        jpeg_dpi, format_explicitly_requested};
    finish(call, pending::handle_compression(request));
}

void preflight_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<std::string> paths;
    model::CompressOptions options;
    std::optional<std::string> preset_id;
    if (!take(call, args.texts("paths"), paths)) return;
    if (!take(call, args.required("options", model::read_compress_options), options)) return;
    if (!take(call, args.optional_text("presetId"), preset_id)) return;
    finish(call, run_blocking([&] { return pending::preflight_images(paths, options, preset_id); }));
}

void preflight_image_data(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<model::PreflightImageData> images;
    model::CompressOptions options;
    std::optional<std::string> preset_id;
    if (!take(call, args.required("images", model::read_preflight_image_data_list), images)) return;
    if (!take(call, args.required("options", model::read_compress_options), options)) return;
    if (!take(call, args.optional_text("presetId"), preset_id)) return;
    finish(call, run_blocking([&] { return pending::preflight_image_data(images, options, preset_id); }));
}

void export_compressed_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::string destination;
    std::vector<model::CompressionResult> results;
    std::optional<bool> strip_exif;
    std::map<std::string, std::string> rename_map;
    std::map<std::string, std::string> relative_path_map;
    if (!take(call, args.text("destination"), destination)) return;
    if (!take(call, args.required("results", read_compression_results), results)) return;
    if (!take(call, args.optional_boolean("stripExif"), strip_exif)) return;
    if (!take(call, args.text_map("renameMap"), rename_map)) return;
    if (!take(call, args.text_map("relativePathMap"), relative_path_map)) return;
    pending::ExportRequest request{std::move(destination), std::move(results), strip_exif, std::move(rename_map),
                                   std::move(relative_path_map)};
    finish(call, pending::export_compressed_images(request));
}

}  // namespace prv::app::detail
