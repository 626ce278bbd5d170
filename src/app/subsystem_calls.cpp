// The command layer's calls into the subsystems: each command wrapper reads
// its arguments and hands them here, where a subsystem's answer becomes the
// command's JSON answer (or its refusal).

#include "app/detail/subsystem_calls.h"

#include "advisor/advisor.h"
#include "app/detail/command_support.h"
#include "app/task_runtime.h"
#include "batch/commands.h"
#include "diagnostics/reporting.h"
#include "intake/commands.h"
#include "platform/folders.h"
#include "saving/batch_export.h"
#include "saving/folder_queries.h"
#include "saving/save_locations.h"
#include "saving/single_save.h"

namespace prv::app::subsystems {

void init_error_reporting() { diagnostics::init_error_reporting(); }
void bind_error_reporter_to_current_thread() { diagnostics::bind_error_reporter_to_current_thread(); }

// The yes/no result is written as the bare JSON word true or false, without quotes, so this
// wrapper has no refusal path of its own.
Answer folder_has_files(const std::string& path) {
    return std::string(saving::folder_has_files(path) ? "true" : "false");
}
Answer check_existing_files(const std::string& destination) {
    return detail::json_string_array(saving::check_existing_files(destination));
}
// Unlike the wrappers that answer with an Answer, this one keeps the error as a model::SaveError,
// so the caller still receives the structured refusal and not just a text. Only the success value
// is turned into JSON here.
tl::expected<std::string, model::SaveError> save_single_compressed_image(
    const std::string& compressed_path, const std::string& destination_path,
    const std::map<std::string, std::string>& rename_map) {
    auto saved = saving::save_single_compressed_image(compressed_path, destination_path, rename_map);
    if (!saved) return tl::unexpected<model::SaveError>(saved.error());
    return model::to_json(*saved);
}
// CreateMissing::yes asks the probe to create a folder that is missing, so this query can change
// the disk.
Answer probe_writable_folder(const std::string& path) {
    return model::to_json(saving::probe_write_access(path, saving::CreateMissing::yes));
}
// The optional is passed on as it came, so an absent list stays distinct from an empty one.
Answer discover_save_locations(const std::optional<std::vector<std::string>>& source_paths) {
    return model::to_json(saving::discover_save_locations(source_paths, saving::default_location_sources()));
}
Answer get_downloads_folder() {
    auto folder = saving::downloads_folder();
    if (!folder) return fail(folder.error());
    return detail::json_string(*folder);
}

Answer get_presets() { return intake::get_presets_answer(); }

Answer run_webp_batch(const WebpBatchArgs& args) { return batch::webp_compression_command(args); }
// JPEG goes to the lossy command and PNG, below, to the lossless one; swapping the two would not
// match their argument types to the right codec path.
Answer run_jpeg_batch(const JpegBatchArgs& args) { return batch::lossy_compression_command(args); }
Answer run_png_batch(const PngBatchArgs& args) { return batch::lossless_compression_command(args); }

Answer handle_images(const std::vector<model::ImageData>& images, const model::CompressOptions& options) {
    return batch::handle_images_command(images, options);
}
Answer handle_compression(const CompressionRequest& request) { return batch::handle_compression_command(request); }
Answer inspect_image_file(const std::string& path) { return intake::inspect_image_file_answer(path); }
Answer scan_image_folder(const std::string& path) { return intake::scan_image_folder_answer(path); }
Answer preflight_images(const std::vector<std::string>& paths, const model::CompressOptions& options,
                        const std::optional<std::string>& preset_id) {
    return intake::preflight_images_answer(paths, options, preset_id);
}
Answer preflight_image_data(const std::vector<model::PreflightImageData>& images,
                            const model::CompressOptions& options, const std::optional<std::string>& preset_id) {
    return intake::preflight_image_data_answer(images, options, preset_id);
}
tl::expected<std::string, model::SaveError> export_compressed_images(ExportRequest request) {
    // The export receives this as its way to run a job. run_blocking holds the calling thread
    // until the job ends and rethrows what the job threw, so the catches here turn a throwing job
    // into an ordinary refusal. A job throwing std::runtime_error("disk full") comes back as kind
    // unknown with the text "Save worker failed: disk full".
    const auto run_job = [](std::function<saving::Saved<model::ExportReport>()> job) -> saving::Saved<model::ExportReport> {
        try {
            return run_blocking(std::move(job));
        } catch (const std::exception& failure) {
            return saving::refuse(model::SaveErrorKind::unknown, std::string("Save worker failed: ") + failure.what());
        } catch (...) {
            // A thrown value not derived from std::exception carries no what(), so a fixed text
            // stands in for it.
            return saving::refuse(model::SaveErrorKind::unknown, "Save worker failed: unknown failure");
        }
    };
    // The data folder is passed as a callable, not a value, so it is looked up only if and when
    // the export calls it.
    auto report = saving::export_compressed_images(std::move(request), run_job,
                                                   [] { return platform::application_data_folder(); });
    if (!report) return tl::unexpected<model::SaveError>(report.error());
    return model::to_json(*report);
}

// The advisor's exchanges block until the server answers or times out: they
// run on the blocking pool, never on a command worker.
Answer get_moondream_advice(const std::string& image_base64) {
    // Capturing by reference works only because run_blocking waits for the result before
    // returning, which keeps image_base64 alive for the whole job. With submit_blocking the job
    // could outlive the string and would need its own copy.
    auto advice = run_blocking([&image_base64] { return advisor::get_moondream_advice(image_base64); });
    if (!advice) return fail(advice.error());
    return detail::json_string(*advice);
}
Answer list_models() {
    auto names = run_blocking([] { return advisor::list_models(); });
    if (!names) return fail(names.error());
    return detail::json_string_array(*names);
}
// A negative check is a normal answer, the text false, and not a refusal as in the two calls
// above.
Answer check_ollama() { return run_blocking([] { return advisor::check_ollama(); }) ? "true" : "false"; }

}  // namespace prv::app::subsystems
