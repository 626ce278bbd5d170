#pragma once
// The batch drivers: every regular file staged in the working input folder
// is compressed into the working output folder by one per-file encoder, the
// photos spread over the compute pool with a bounded number in flight, each
// announced by "compression_progress" events and answered by "image_done".
// Cancellation is cooperative and per photo: once the cancel flag is up,
// photos not yet started are skipped and the batch answers an empty list.
// Thread safety: a driver may be called from any thread except a thread of
// the pool it runs on (it waits for that pool). Several batches may run at
// once; each owns its counters and slots. Events go out through
// runtime::emit_event, which never blocks, so a batch may run on the UI
// thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/lossless_compressor.h"
#include "imaging/lossy_compressor.h"
#include "imaging/webp_compressor.h"
#include "model/compression.h"
#include "model/vault.h"
#include "runtime/hardware_profile.h"
#include "util/result.h"

namespace prv::util {
class ThreadPool;
}

namespace prv::batch {

class SizedPictures;

// The per-file encoders a batch calls. The defaults are the imaging
// encoders; tests put fakes in their place.
struct Encoders {
    std::function<Result<model::CompressionResult>(const imaging::WebpJob&)> webp;
    std::function<Result<model::CompressionResult>(const imaging::JpegJob&)> jpeg;
    std::function<Result<model::CompressionResult>(const imaging::LosslessJob&)> png;
};

// The imaging subsystem's encoders.
Encoders imaging_encoders();

// The automatic vault backup step, given the vault part of the settings a
// run uses: it decides itself whether to copy the staged files (vault
// enabled with a backup folder), sends "auto_backup_completed" and prints
// its own failure line; the run goes on either way.
using VaultBackup = std::function<void(const model::VaultConfig& vault)>;

// Everything a batch reads from the process, gathered so tests can give
// their own: folders, the tier that sizes the photo slots, the pool, the
// memory probe of the low-memory pause (its clock included), the cancel
// flag, the encoders and the vault backup. The pointers are borrowed and
// must outlive every batch run with the environment.
struct BatchEnvironment {
    std::filesystem::path input_folder;
    std::filesystem::path output_folder;
    runtime::HardwareTier tier = runtime::HardwareTier::low;
    util::ThreadPool* pool = nullptr;  // nullptr: the photos run one by one on the caller's thread
    runtime::LowMemoryProbe memory;
    std::atomic<bool>* cancel = nullptr;  // must be set
    Encoders encoders;
    VaultBackup vault_backup;  // empty: no backup
    // The pictures an import's resize pass kept for its encoders; each
    // encoder job takes the one of its working copy (nullptr: none kept).
    SizedPictures* sized_pictures = nullptr;
    // How many bytes of pictures an import's resize pass may keep for its
    // encoders (0: none; every encoder reads its working copy).
    std::size_t sized_picture_budget = 0;
    // Called by the import after it staged each photo, with the photo's
    // 0-based index: an observation point for tests (which raise the cancel
    // flag between photos there). Empty in the process's environment.
    std::function<void(std::size_t index)> photo_staged;
    // Called on the resizing thread after the resize pass handled each
    // working copy, with its index in the listing: the same kind of
    // observation point. Empty in the process's environment.
    std::function<void(std::size_t index)> copy_resized;
};

// The process's own environment: the working folders, the hardware tier,
// the compute pool, the system's memory probe, the process-wide cancel flag,
// the imaging encoders and the tier's budget of kept pictures. Aborts as the working-folder accessors do when
// start-up has not set the folders.
BatchEnvironment process_environment();

// The decoder texts of a failed photo, in words the seller can act on. A
// text holding "Illegal start bytes" (a decoder given content of another
// format) becomes k_wrong_file_type_text. One holding "Format error
// decoding" becomes k_damaged_file_text: the decoder was chosen by the
// content's own signature, so the file is what it claims to be and its data
// is broken (a truncated download, a damaged card), not mislabelled. Any
// other text comes back unchanged.
inline constexpr const char* k_wrong_file_type_text =
    "WRONG_FILE_TYPE: This file couldn't be read \u2014 it may be mislabelled (e.g. a PNG saved as .jpg). "
    "Try renaming it with the correct extension and drop it in again.";
inline constexpr const char* k_damaged_file_text =
    "This photo couldn't be read \u2014 its data is damaged or incomplete (for example, a download or copy that "
    "stopped early). Open it in an image viewer and save it again, or use another copy, then drop it in again.";
std::string photo_error_text(std::string text);

// The answer of a photo whose encoder failed: both paths the working copy's
// path (bytes that are not UTF-8 replaced with U+FFFD), sizes and
// dimensions 0, the run, the (already mapped) error, "encoded".
model::CompressionResult failed_photo_result(const std::filesystem::path& source, std::uint64_t run_id,
                                             std::string error);

// Asked by an encoder before the steps that can use a second thread (the
// resize, libwebp's encode): whether a thread of the batch's pool lies idle
// (the photos left are fewer than its threads) that those steps may use
// beside the photo's own. A true answer claims that thread until the photo
// ends; later calls for the same photo answer the same.
using SpareThread = std::function<bool()>;

// One photo's work in run_photos, given its index and its way to a spare
// thread.
using PhotoWork = std::function<void(std::size_t index, const SpareThread& spare)>;

// Runs `work` for the photos 0 .. count - 1 on the environment's pool (on
// the caller's thread without one), the way a batch runs its photos: they
// are taken in index order, at most photos_in_flight(tier) at once; a photo is
// skipped, before it takes a slot and again once it has one, when the
// cancel flag is up; each yields its thread once before giving its slot
// back. The pool threads that no photo runs on are the spare threads the
// photos may claim, one each. `work` must not throw. Blocks until every
// photo has run or been skipped; answers false when the cancel flag skipped
// at least one. Must not run on a thread of that pool.
bool run_photos(const BatchEnvironment& environment, std::size_t count, const PhotoWork& work);

// One photo's encoding, given its working copy's path and its way to a
// spare thread.
using PhotoEncoder =
    std::function<Result<model::CompressionResult>(const std::filesystem::path& source, const SpareThread& spare)>;

// The driver all three share. Creates the output folder (error "Failed to
// create output dir: " and the system's text), lists the input folder's
// regular files (error "Failed to read input dir: " and the system's text),
// emits the opening progress {0, 0, total} even for an empty list, then
// runs each photo: skipped when the cancel flag is up; otherwise it takes a
// photo slot (2, 4 or 8 by tier; skipped after all when the flag went up
// while it waited), pauses when memory is low, emits its
// start progress, encodes, emits its end progress (with `error` when it
// failed) and "image_done", yields, and gives its slot back. An exception
// escaping the encoder counts as the photo's failure. Answers the results
// in listing order, or an empty list when the flag is up at the end.
// `run_id` goes into the answers of failed photos. The pool's threads that
// no photo of the batch runs on (fewer photos than threads, or runners that
// found no photo left) are the spare threads the photos may claim, one each,
// so the batch never runs more threads than the pool has.
Result<std::vector<model::CompressionResult>> run_batch(const BatchEnvironment& environment, std::uint64_t run_id,
                                                        const PhotoEncoder& encode);

// The values of each driver, handed to every encoder call.
struct WebpBatchArgs {
    bool lossless = false;
    float quality = 0.0f;
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    bool strip_exif = false;
    std::uint64_t run_id = 0;
    std::optional<bool> format_explicitly_requested;  // absent counts as false
};
struct JpegBatchArgs {
    float quality = 0.0f;
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    bool strip_exif = false;
    std::uint64_t run_id = 0;
    std::optional<std::uint16_t> jpeg_dpi;
};
struct PngBatchArgs {
    std::optional<std::uint32_t> max_width;
    std::optional<std::uint32_t> max_height;
    bool strip_exif = false;
    std::uint64_t run_id = 0;
};

// run_batch with the WebP, lossy (JPEG) and lossless (PNG) encoders.
Result<std::vector<model::CompressionResult>> run_webp_batch(const WebpBatchArgs& args,
                                                             const BatchEnvironment& environment);
Result<std::vector<model::CompressionResult>> run_jpeg_batch(const JpegBatchArgs& args,
                                                             const BatchEnvironment& environment);
Result<std::vector<model::CompressionResult>> run_png_batch(const PngBatchArgs& args,
                                                            const BatchEnvironment& environment);

}  // namespace prv::batch
