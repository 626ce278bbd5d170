#pragma once
// The lossless encoder: one staged photo becomes an optimised PNG named
// "<stem>_compressed.png" in the output folder. A PNG source without a box
// is optimised straight from its bytes; any other photo is decoded, shrunk
// into the box when it exceeds it, written as PNG and optimised. When the
// result is not smaller and neither the size nor the format changed, the
// source's own bytes (EXIF removed when asked) are delivered instead.
// Thread safety: any thread, several photos at once; file reads and writes
// go through the blocking I/O pool, so it must not run on a pool thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "imaging/sized_picture.h"
#include "model/compression.h"
#include "util/result.h"

namespace prv::imaging {

// One photo for the lossless encoder.
struct LosslessJob {
    std::filesystem::path source;         // the staged working copy
    std::filesystem::path output_folder;  // the working output folder
    std::optional<std::uint32_t> max_width;   // box; a missing side is unbounded
    std::optional<std::uint32_t> max_height;
    bool strip_exif = true;  // no EXIF in a delivered source
    std::uint64_t run_id = 0;
    // The working copy's picture, handed over by the resize pass: it stands
    // in for reading and decoding the file while the file still carries the
    // stamp it was written with (empty: the file is read as usual).
    std::shared_ptr<SizedPicture> sized;
};

// The optimiser step: PNG bytes in, optimised PNG bytes or an error text out.
using PngOptimiser = std::function<Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)>;

// Whether a source counts as PNG by its name: the file name's extension
// (after its last dot, when that dot is not the first character) equals
// "png" in any ASCII case. "a.PNG" does, ".png" does not.
bool named_png(const std::filesystem::path& source);

// The whole per-photo step with the optimiser at the hardware tier's level.
// The output name is claimed (created new, " (n)" added on a clash), so two
// photos with the same stem never overwrite each other; only the delivered
// bytes are written. A file named ".png" whose content is not PNG takes the
// decoding road, and `formatChanged` says whether the content was PNG, so
// other bytes are never delivered under a ".png" name. A PNG whose eXIf
// chunk sets an orientation other than 1 is decoded (turned upright) too,
// since the optimiser drops EXIF; with `strip_exif` such a photo is never
// kept as its source, whose orientation would go with its EXIF. Errors,
// followed by
// the underlying text where they end in ": ": "Image read failed: ",
// "Invalid PNG header", "Image open failed: ", "Failed to encode PNG: ",
// "Invalid file name (no file stem): " with the path, "Failed to optimize
// PNG: ", "Failed to create output dir: ", "Failed to write output: ",
// "Failed to write fallback output: ".
Result<model::CompressionResult> compress_png_file(const LosslessJob& job);

// The same step with the optimiser given (tests use a fake one).
Result<model::CompressionResult> compress_png_file(const LosslessJob& job, const PngOptimiser& optimise);

// The positional form the batch worker calls.
Result<model::CompressionResult> compress_png_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& output_folder,
                                                   std::optional<std::uint32_t> max_width,
                                                   std::optional<std::uint32_t> max_height, bool strip,
                                                   std::uint64_t run_id);

}  // namespace prv::imaging
