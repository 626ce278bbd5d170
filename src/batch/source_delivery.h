#pragma once
// Delivering a photo's own bytes without re-encoding when the request asks
// to preserve quality and the photo already has the requested format, fits
// the box, was not resized and needs no rotation; and the final pass that
// ties every answered result to the bytes that were received (their digest
// and size), marks resized photos and reads the outputs' real dimensions.
// Thread safety: runs on the import call's own thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/working_copies.h"
#include "model/compression.h"

namespace prv::batch {

struct Delivery {
    std::vector<model::CompressionResult> results;  // in delivery order
    std::vector<std::filesystem::path> copies;      // the delivered working copies
};

// Delivers, in listing order, each regular working copy that is not among
// the tables' resized names, is not empty, whose content (by its leading
// bytes) is the format `format` asks for ("png", "jpeg", or "webp",
// "webp_lossy", "webp_lossless"; any other format delivers nothing) and so
// was the user's file as received (a TIFF or BMP converted to a PNG working
// copy is not the user's PNG), whose header size fits the box (a missing
// side does not count), and that decodes within the limits with no
// orientation to apply. Its bytes, with EXIF removed when the stored
// settings strip it (also when they cannot be loaded), are written through
// the I/O pool to a new "<stem>_compressed.<jpg|png|webp>" (trailing
// "_compressed" taken off the stem first; " (n)" added when the name is
// taken). Any failure leaves the photo to compression. The copies are not
// deleted here.
Delivery deliver_sources(const std::filesystem::path& input_folder, const std::filesystem::path& output_folder,
                         const model::CompressOptions& options, std::uint64_t run_id, const ImportTables& tables);

// Measures a result against the bytes received for its photo: nothing for
// a size of 0 or a failed result; otherwise originalSize, reductionPercent
// and largerThanSource follow the received size, and a kept source (any
// label but "encoded") that is not smaller is reported as preserved, never
// as larger.
void update_result_sizes(model::CompressionResult& result, std::uint64_t received_size);

// The first part of the final pass: by the file name of `originalPath`,
// the digest of the bytes received and then update_result_sizes.
void match_received_photo(model::CompressionResult& result, const ImportTables& tables);

// The whole final pass over one result: match_received_photo, then
// geometryChanged for a resized photo, then (for a result without error)
// the output's width and height read from its header when it can be read,
// and formatChanged judged between the output's format and the user's file
// as received (not the working copy a resize or a conversion rewrote), when
// both are known.
void finish_result(model::CompressionResult& result, const ImportTables& tables);

}  // namespace prv::batch
