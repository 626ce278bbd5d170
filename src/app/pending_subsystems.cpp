// Stand-ins for subsystems that are not built yet: one place, so that each
// subsystem that lands removes its own lines here and nothing else.

#include "app/detail/pending_subsystems.h"

#include "batch/commands.h"
#include "intake/commands.h"

namespace prv::app::pending {

// Puts the command's name into the text: "list_models" gives "Command list_models is not available
// yet".
std::string not_available_text(std::string_view command) {
    return "Command " + std::string(command) + " is not available yet";
}

namespace {
Answer not_available(std::string_view command) { return fail(not_available_text(command)); }
}  // namespace

// Both bodies are empty: calling them has no effect and reports no failure.
void init_error_reporting() {}
void bind_error_reporter_to_current_thread() {}

// The parameter stays unnamed because it is not examined: any path gets the same error and the
// disk is not touched. The literal has to match the command's name, since the error text shows it.
Answer folder_has_files(const std::string&) { return not_available("folder_has_files"); }
Answer check_existing_files(const std::string&) { return not_available("check_existing_files"); }
Answer save_single_compressed_image(const std::string&, const std::string&, const std::map<std::string, std::string>&) {
    return not_available("save_single_compressed_image");
}
Answer probe_writable_folder(const std::string&) { return not_available("probe_writable_folder"); }
Answer discover_save_locations(const std::optional<std::vector<std::string>>&) {
    return not_available("discover_save_locations");
}
Answer get_downloads_folder() { return not_available("get_downloads_folder"); }

// Forwards to the intake subsystem and returns its answer unchanged, errors included.
Answer get_presets() { return intake::get_presets_answer(); }

// The names change at this boundary: JPEG goes to the lossy command and PNG to the lossless one.
Answer run_webp_batch(const WebpBatchArgs& args) { return batch::webp_compression_command(args); }
Answer run_jpeg_batch(const JpegBatchArgs& args) { return batch::lossy_compression_command(args); }
Answer run_png_batch(const PngBatchArgs& args) { return batch::lossless_compression_command(args); }

// Images and options are ignored, so nothing is compressed here; handle_compression below does
// reach the batch subsystem.
Answer handle_images(const std::vector<model::ImageData>&, const model::CompressOptions&) {
    return not_available("handle_images");
}
Answer handle_compression(const CompressionRequest& request) { return batch::handle_compression_command(request); }
Answer inspect_image_file(const std::string& path) { return intake::inspect_image_file_answer(path); }
Answer scan_image_folder(const std::string& path) { return intake::scan_image_folder_answer(path); }
// An absent preset_id is passed on as absent; no default is filled in here.
Answer preflight_images(const std::vector<std::string>& paths, const model::CompressOptions& options,
                        const std::optional<std::string>& preset_id) {
    return intake::preflight_images_answer(paths, options, preset_id);
}
Answer preflight_image_data(const std::vector<model::PreflightImageData>& images,
                            const model::CompressOptions& options, const std::optional<std::string>& preset_id) {
    return intake::preflight_image_data_answer(images, options, preset_id);
}
// Fails without reading the request, so no file is written.
Answer export_compressed_images(const ExportRequest&) { return not_available("export_compressed_images"); }

// These fail without contacting anything, so an error from check_ollama does not tell whether a
// server is running.
Answer get_moondream_advice(const std::string&) { return not_available("get_moondream_advice"); }
Answer list_models() { return not_available("list_models"); }
Answer check_ollama() { return not_available("check_ollama"); }

}  // namespace prv::app::pending
