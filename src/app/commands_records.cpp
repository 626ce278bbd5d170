// Wrappers of the spawned commands that take records: each task reads its
// arguments in the table's order, then calls the body.

#include <string>

#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/detail/subsystem_calls.h"
#include "model/compression.h"
#include "model/intake.h"
#include "model/settings.h"

namespace prv::app::detail {

namespace {

// Lifts the reader of one record to a whole JSON sequence, which lets args.required treat the
// "results" list as a single argument with a single outcome.
Result<std::vector<model::CompressionResult>> read_compression_results(const util::json::Value& value) {
    return util::json::read_sequence(value, model::read_compression_result);
}

}  // namespace

// Images are read before options, so when both are bad it is the images failure that ends the
// call. The body starts only once both locals are filled.
void handle_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<model::ImageData> images;
    model::CompressOptions options;
    if (!take(call, args.required_with_paths("images", model::read_image_data_list), images)) return;
    if (!take(call, args.required("options", model::read_compress_options), options)) return;
    finish(call, subsystems::handle_images(images, options));
}

// Each argument is read straight into its request member, and the body runs only after all seven
// reads succeed. The order matters: with a bad "maxWidth" and a bad "runId", the width ends the
// call, so moving a line changes which failure is met first.
void handle_compression(Call& call) {
    ArgReader args(call.name, call.payload);
    subsystems::CompressionRequest request;
    if (!take(call, args.optional_u32("maxWidth"), request.max_width)) return;
    if (!take(call, args.optional_u32("maxHeight"), request.max_height)) return;
    if (!take(call, args.u64("runId"), request.run_id)) return;
    if (!take(call, args.boolean("emitMachineModeEvent"), request.emit_machine_mode_event)) return;
    // Uses the same settings reader as save_settings, and the variant for values that contain
    // paths, since a settings record can name an output folder.
    if (!take(call, args.optional_with_paths("settingsOverride", model::read_settings_value), request.settings_override)) return;
    if (!take(call, args.optional_u16("jpegDpi"), request.jpeg_dpi)) return;
    if (!take(call, args.optional_boolean("formatExplicitlyRequested"), request.format_explicitly_requested)) return;
    finish(call, subsystems::handle_compression(request));
}

// The job's lambda holds paths, options and preset_id by reference, and they live in this frame.
// That relies on run_blocking_job being done with the lambda before it returns; a job left running
// would read destroyed locals.
void preflight_images(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<std::string> paths;
    model::CompressOptions options;
    std::optional<std::string> preset_id;
    if (!take(call, args.paths("paths"), paths)) return;
    if (!take(call, args.required("options", model::read_compress_options), options)) return;
    if (!take(call, args.optional_text("presetId"), preset_id)) return;
    // A failed job is never answered with "no findings".
    finish(call, run_blocking_job("Preflight worker failed: ",
                                  [&] { return subsystems::preflight_images(paths, options, preset_id); }));
}

// Differs from preflight_images in taking image records instead of paths, so "images" goes through
// a record-list reader. The lambda again borrows this frame's locals.
void preflight_image_data(Call& call) {
    ArgReader args(call.name, call.payload);
    std::vector<model::PreflightImageData> images;
    model::CompressOptions options;
    std::optional<std::string> preset_id;
    if (!take(call, args.required("images", model::read_preflight_image_data_list), images)) return;
    if (!take(call, args.required("options", model::read_compress_options), options)) return;
    if (!take(call, args.optional_text("presetId"), preset_id)) return;
    finish(call, run_blocking_job("Preflight worker failed: ",
                                  [&] { return subsystems::preflight_image_data(images, options, preset_id); }));
}

void export_compressed_images(Call& call) {
    ArgReader args(call.name, call.payload);
    subsystems::ExportRequest request;
    // Its paths are refused by the export itself when they hold a NUL, with
    // save errors whose kinds the page reads (a staged output's only for
    // that photo).
    if (!take(call, args.text("destination"), request.destination)) return;
    if (!take(call, args.required("results", read_compression_results), request.results)) return;
    if (!take(call, args.optional_boolean("stripExif"), request.strip_exif)) return;
    if (!take(call, args.text_map("renameMap"), request.rename_map)) return;
    if (!take(call, args.text_map("relativePathMap"), request.relative_path_map)) return;
    // The request is moved into the export, so nothing below may read it again; everything still
    // needed comes from the report.
    auto report = subsystems::export_compressed_images(std::move(request));
    if (!report) {
        // reject takes finished JSON, so the error goes out as written by to_json. Passing it
        // through reject_text would wrap it in quotes and hide its fields from the page.
        call.resolver.reject(model::to_json(report.error()));
        return;
    }
    // The report is already JSON text and is moved into the answer unquoted.
    answer(call, std::move(*report));
}

}  // namespace prv::app::detail
