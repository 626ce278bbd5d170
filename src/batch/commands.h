#pragma once
// The batch commands as the command layer calls them, once their arguments
// are read: each runs in the process's environment (working folders,
// compute pool, cancel flag, imaging encoders) and answers its JSON array
// of CompressionResult, or its error text.
// Thread safety: any thread that is not a compute-pool thread; each call
// blocks its thread for the whole batch.

#include <optional>
#include <string>
#include <vector>

#include "batch/batch_engine.h"
#include "batch/handle_compression.h"
#include "model/compression.h"
#include "model/intake.h"
#include "util/result.h"

namespace prv::batch {

// The commands start by lowering the cancel flag: a flag left up by an
// earlier cancelled run must not make an unrelated later batch answer [] as
// if it had succeeded. (handle_images calls handle_compression directly and
// keeps the flag as it is.)

// `handle_images`: handle_images in the process's environment (it clears
// the cancel flag itself, as its first step).
Result<std::string> handle_images_command(const std::vector<model::ImageData>& images,
                                          const std::optional<model::CompressOptions>& options);

// `handle_compression`: handle_compression in the process's environment.
Result<std::string> handle_compression_command(const CompressionRequest& request);

// `webp_compression`, `lossy_compression`, `lossless_compression`: one
// driver each; a driver failure is answered with its text unchanged.
Result<std::string> webp_compression_command(const WebpBatchArgs& args);
Result<std::string> lossy_compression_command(const JpegBatchArgs& args);
Result<std::string> lossless_compression_command(const PngBatchArgs& args);

}  // namespace prv::batch
