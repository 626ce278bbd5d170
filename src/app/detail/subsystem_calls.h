#pragma once
// The command layer's calls into the subsystems (batch, saving, intake and
// presets, the diagnostics client, the advisor): each command wrapper reads
// its arguments and calls one of these, which answers in the command's JSON.
// Thread safety: re-entrant.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_engine.h"
#include "batch/handle_compression.h"
#include "model/compression.h"
#include "model/intake.h"
#include "model/saving.h"
#include "model/settings.h"
#include "saving/staged_export.h"
#include "util/result.h"

namespace prv::app::subsystems {

// Diagnostics client (diagnostics/reporting.h): set up once on the first
// enabling call, then bound to the calling thread on every enabling call.
void init_error_reporting();
void bind_error_reporter_to_current_thread();

// Each answers the command's JSON answer text, or its refusal.
using Answer = Result<std::string>;

// Saving and export.
Answer folder_has_files(const std::string& path);
Answer check_existing_files(const std::string& destination);
// The SaveResult's JSON, or the SaveError the command rejects with as an
// object.
tl::expected<std::string, model::SaveError> save_single_compressed_image(
    const std::string& compressed_path, const std::string& destination_path,
    const std::map<std::string, std::string>& rename_map);
Answer probe_writable_folder(const std::string& path);
Answer discover_save_locations(const std::optional<std::vector<std::string>>& source_paths);
Answer get_downloads_folder();

// Presets.
Answer get_presets();

// Batch drivers run on the calling thread.
using WebpBatchArgs = batch::WebpBatchArgs;
using JpegBatchArgs = batch::JpegBatchArgs;
using PngBatchArgs = batch::PngBatchArgs;
Answer run_webp_batch(const WebpBatchArgs& args);
Answer run_jpeg_batch(const JpegBatchArgs& args);
Answer run_png_batch(const PngBatchArgs& args);

// Spawned commands; each stand-in is reached from its task after the
// arguments were read.
using CompressionRequest = batch::CompressionRequest;
using ExportRequest = saving::ExportArguments;
Answer handle_images(const std::vector<model::ImageData>& images, const model::CompressOptions& options);
Answer handle_compression(const CompressionRequest& request);
Answer inspect_image_file(const std::string& path);
Answer scan_image_folder(const std::string& path);
Answer preflight_images(const std::vector<std::string>& paths, const model::CompressOptions& options,
                        const std::optional<std::string>& preset_id);
Answer preflight_image_data(const std::vector<model::PreflightImageData>& images,
                            const model::CompressOptions& options, const std::optional<std::string>& preset_id);
// The ExportReport's JSON, or the SaveError the command rejects with as an
// object.
tl::expected<std::string, model::SaveError> export_compressed_images(ExportRequest request);

// Advisor.
Answer get_moondream_advice(const std::string& image_base64);
Answer list_models();
Answer check_ollama();

}  // namespace prv::app::subsystems
