/*
 * Runs one compression batch: it settles which settings apply, lets the vault backup run, hands
 * the staged photos to the driver of the chosen method and turns the outcome into results or a
 * refusal. The cancel flag is shared through the environment and must be set, as it is read
 * without a null check. It is looked at before and after the driver, and lowered only when a run
 * ends with results.
 */
#include "batch/handle_compression.h"

#include <cstdio>
#include <string>

#include "model/settings_store.h"

namespace prv::batch {

namespace {

model::AppSettings settings_in_use(const CompressionRequest& request) {
    // An override is taken whole, not merged with the file, which is then not read.
    if (request.settings_override) return *request.settings_override;
    // A settings file that cannot be loaded must not stop a compression
    // run; the defaults stand in silently.
    return model::load_settings_file().value_or(model::AppSettings{});
}

Result<std::vector<model::CompressionResult>> run_method(const model::AppSettings& settings,
                                                         const CompressionRequest& request,
                                                         const BatchEnvironment& environment) {
    // Metadata is stripped unless the settings explicitly say otherwise.
    const bool strip = settings.strip_exif.value_or(true);
    switch (settings.method) {
        case model::CompressionMethod::lossy:
            return run_jpeg_batch({.quality = settings.compression_quality,
                                   .max_width = request.max_width,
                                   .max_height = request.max_height,
                                   .strip_exif = strip,
                                   .run_id = request.run_id,
                                   .jpeg_dpi = request.jpeg_dpi},
                                  environment);
        case model::CompressionMethod::lossless:
            return run_png_batch({.max_width = request.max_width,
                                  .max_height = request.max_height,
                                  .strip_exif = strip,
                                  .run_id = request.run_id},
                                 environment);
        case model::CompressionMethod::webp_lossy:
        case model::CompressionMethod::webp_lossless:
            // Both WebP methods share one driver; this flag tells them apart, and the quality is
            // passed in either case.
            return run_webp_batch({.lossless = settings.method == model::CompressionMethod::webp_lossless,
                                   .quality = settings.compression_quality,
                                   .max_width = request.max_width,
                                   .max_height = request.max_height,
                                   .strip_exif = strip,
                                   .run_id = request.run_id,
                                   .format_explicitly_requested = request.format_explicitly_requested},
                                  environment);
    }
    // Reached only by a value outside the listed methods; failure_prefix then adds nothing, so
    // this text stands alone.
    return fail("Unknown compression method");
}

std::string failure_prefix(model::CompressionMethod method) {
    switch (method) {
        case model::CompressionMethod::lossy: return "JPEG compression failed: ";
        case model::CompressionMethod::lossless: return "PNG compression failed: ";
        case model::CompressionMethod::webp_lossy:
        case model::CompressionMethod::webp_lossless: return "WebP compression failed: ";
    }
    return "";
}

}  // namespace

Result<std::vector<model::CompressionResult>> handle_compression(const CompressionRequest& request,
                                                                 const BatchEnvironment& environment) {
    const model::AppSettings settings = settings_in_use(request);
    // Comes before the cancel check, so the backup step runs even when the call is already
    // cancelled.
    if (environment.vault_backup) environment.vault_backup(settings.vault);
    if (environment.cancel->load()) return std::vector<model::CompressionResult>{};
    if (request.emit_machine_mode_event) runtime::emit_machine_mode(environment.tier);

    auto results = run_method(settings, request, environment);
    // Tested before the cancel flag, so a driver failure is reported even if a cancel came during
    // the run.
    if (!results) return fail(failure_prefix(settings.method) + results.error().message);
    // Must precede the empty check, or a cancelled run with no results would be refused as having
    // processed no images. Results already finished are dropped.
    if (environment.cancel->load()) return std::vector<model::CompressionResult>{};
    if (results->empty()) {
        return fail("No images were processed. Check input files exist and format is supported. Method: " +
                    std::string(model::display_name(settings.method)));
    }
    // Reached only with at least one result; the refusals and cancelled answers above leave the
    // flag as it was.
    environment.cancel->store(false);
    return results;
}

}  // namespace prv::batch
