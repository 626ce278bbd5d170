#pragma once
// handle_images: the import pipeline the front end compresses photos
// through. It stages each photo (read from its path or decoded from its
// data URL) as a working copy under a cleaned name, refuses the kinds it
// does not take, converts TIFF and BMP copies to PNG, resizes to the box,
// stores the requested method and quality in the settings, delivers photos
// that need no re-encoding, compresses the rest with handle_compression and
// answers one result per photo, measured against the bytes received.
// Thread safety: calls are serialised (the working input folder belongs to
// one call at a time); a second call waits for the first to end. Must not
// run on a compute-pool thread.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch_engine.h"
#include "model/compression.h"
#include "model/intake.h"
#include "model/settings.h"
#include "util/result.h"

namespace prv::batch {

// The run counter: each call that gets past its resize pass takes the next
// value (the first is 1) as the `runId` of its results.
std::atomic<std::uint64_t>& next_run_id();

// Longest data-URL payload decoded (the Base64 length of 209,715,200
// bytes); a longer one is refused with the too-large sentence unread.
inline constexpr std::size_t k_max_data_url_payload = 279'620'268;

// The bytes of a photo given as a data URL: the text after the first comma,
// up to a second comma when there is one, decoded as strict standard
// Base64. Errors: "Invalid base64 image format" without a comma; the
// decoder's own message for a bad payload.
Result<std::vector<std::uint8_t>> decode_data_url(std::string_view data);

// The settings override of a call with options: the stored settings (or
// the defaults when they cannot be loaded) with `compression_quality` from
// the options (raised to at least 92 when `preserve_quality` and the format
// is "jpeg", "webp" or "webp_lossy") and `method` from the format ("png"
// lossless, "jpeg" lossy, "webp_lossless" webp_lossless, anything else
// webp_lossy). The change is saved in one read-modify-write of the store;
// when the settings cannot be loaded nothing is saved (the user's file is
// never replaced with defaults). A failed save is ignored: the answer is
// the override either way.
model::AppSettings prepare_import_options(const model::CompressOptions& options, bool preserve_quality);

// The whole pipeline in `environment` (its input folder, output folder,
// cancel flag, pool and encoders). `options` absent means no resize, no
// settings write, no delivery, and stored settings for the batch. Answers
// the results of the compression, then the resize errors, then the
// delivered photos; [] when cancelled; a single refusal record when a photo
// is refused; or an error text (see the pipeline's steps in the .cpp).
Result<std::vector<model::CompressionResult>> handle_images(const std::vector<model::ImageData>& images,
                                                            const std::optional<model::CompressOptions>& options,
                                                            const BatchEnvironment& environment);

}  // namespace prv::batch
