/*
 * Runs each batch command to its end on the calling thread, in an environment built for that one
 * call, and turns the results into one JSON string. Building the environment also lowers the
 * cancel flag, except for the command that takes images.
 */
#include "batch/commands.h"

#include <vector>

#include "batch/handle_images.h"
#include "model/compression.h"
#include "runtime/process_flags.h"

namespace prv::batch {

namespace {

// run_batch answers a cancelled run with an empty list, which passes through here as a success,
// not as an error.
Result<std::string> to_answer(const Result<std::vector<model::CompressionResult>>& results) {
    if (!results) return fail(results.error());
    return model::to_json(*results);
}

// A fresh command: see the note in the header.
BatchEnvironment fresh_command_environment() {
    runtime::cancel_requested().store(false);
    return process_environment();
}

}  // namespace

Result<std::string> handle_images_command(const std::vector<model::ImageData>& images,
                                          const std::optional<model::CompressOptions>& options) {
    return to_answer(handle_images(images, options, process_environment()));
}

Result<std::string> handle_compression_command(const CompressionRequest& request) {
    // The temporary environment lives until this whole expression ends, so references to it hold
    // while the batch blocks.
    return to_answer(handle_compression(request, fresh_command_environment()));
}

Result<std::string> webp_compression_command(const WebpBatchArgs& args) {
    return to_answer(run_webp_batch(args, fresh_command_environment()));
}

Result<std::string> lossy_compression_command(const JpegBatchArgs& args) {
    return to_answer(run_jpeg_batch(args, fresh_command_environment()));
}

Result<std::string> lossless_compression_command(const PngBatchArgs& args) {
    return to_answer(run_png_batch(args, fresh_command_environment()));
}

}  // namespace prv::batch
