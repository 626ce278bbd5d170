#pragma once
// handle_compression: compresses every photo staged in the working input
// folder with the method, quality and metadata choice of the settings in
// use, after the automatic vault backup, and turns the batch driver's
// outcome into the answer. The last step of handle_images, and a command of
// its own.
// Thread safety: any thread that is not a compute-pool thread; the call
// blocks its thread for the whole batch.

#include <cstdint>
#include <optional>
#include <vector>

#include "batch/batch_engine.h"
#include "model/compression.h"
#include "model/settings.h"
#include "util/result.h"

namespace prv::batch {

struct CompressionRequest {
    std::optional<std::uint32_t> max_width;   // the encoders' box
    std::optional<std::uint32_t> max_height;
    std::uint64_t run_id = 0;
    bool emit_machine_mode_event = false;
    std::optional<model::AppSettings> settings_override;  // used instead of settings.json
    std::optional<std::uint16_t> jpeg_dpi;                // method "lossy" only
    std::optional<bool> format_explicitly_requested;      // the WebP methods only
};

// In order: the settings (the override, else settings.json, else the
// defaults without a message); the environment's vault backup step with the
// settings' vault part (it copies the staged files when the vault is
// enabled with a backup folder; its failure never stops the run); an empty
// answer when the cancel flag is up; "machine_mode" when asked; the
// method's driver. A driver failure is refused with the method's prefix
// ("JPEG compression failed: ", "PNG compression failed: ", "WebP
// compression failed: "). A cancel seen after the driver answers [] and
// leaves the flag up; otherwise a non-empty answer lowers the flag, and no
// result at all is refused with "No images were processed. Check input
// files exist and format is supported. Method: " and the method's name
// ("Lossy", "Lossless", "WebpLossy", "WebpLossless"). The flag is not
// lowered at the start: a cancel raised while handle_images staged still
// counts.
Result<std::vector<model::CompressionResult>> handle_compression(const CompressionRequest& request,
                                                                 const BatchEnvironment& environment);

}  // namespace prv::batch
