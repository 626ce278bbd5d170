/*
 * Hands back photos whose own bytes already answer the request, and corrects results so that they
 * describe the user's file, not the working copy. deliver_sources filters the folder listing by
 * the import tables, and deliver_one then checks the file itself before writing it out. The final
 * pass starts from the name in originalPath, finds the digest under that name, and uses the digest
 * to reach the received size and format. The tables are only read here, so staging and resizing
 * must have filled them before.
 */
#include "batch/source_delivery.h"

#include <optional>
#include <string_view>
#include <system_error>

#include "batch/file_names.h"
#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/metadata_strip.h"
#include "imaging/output_name.h"
#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "runtime/file_helpers.h"
#include "util/text.h"

namespace prv::batch {

namespace {

struct Requested {
    imaging::ImageFormat format;
    std::string_view extension;
};

// Three WebP requests lead to the same container, so a lossy WebP photo also satisfies a
// "webp_lossless" request. JPEG is written with the extension "jpg".
std::optional<Requested> requested_format(std::string_view format) {
    if (format == "png") return Requested{imaging::ImageFormat::png, "png"};
    if (format == "jpeg") return Requested{imaging::ImageFormat::jpeg, "jpg"};
    if (format == "webp" || format == "webp_lossy" || format == "webp_lossless") {
        return Requested{imaging::ImageFormat::webp, "webp"};
    }
    return std::nullopt;
}

// Limits are inclusive and each side is judged alone: with maxWidth 2000 and no maxHeight, a photo
// of 2000 x 5000 fits.
bool fits(const imaging::Dimensions& size, const model::CompressOptions& options) {
    return (!options.maxWidth || size.width <= *options.maxWidth) &&
           (!options.maxHeight || size.height <= *options.maxHeight);
}

// The delivered file's name: the working copy's stem without trailing
// "_compressed", then "_compressed." and the requested extension.
std::string delivered_name(const std::string& copy_name, std::string_view extension) {
    // With a JPEG request, "beach_compressed.jpg" gives the stem "beach" and so
    // "beach_compressed.jpg" again, not a doubled suffix. A name that was nothing but the suffix
    // becomes "image_compressed.jpg".
    const NameParts parts = split_name(copy_name);
    std::string stem = imaging::strip_compressed_suffix(parts.stem);
    if (stem.empty()) stem = "image";
    return stem + std::string(imaging::k_compressed_suffix) + "." + std::string(extension);
}

// The format of the bytes received for the working copy named `name`.
std::optional<imaging::ImageFormat> received_format(const std::string& name, const ImportTables& tables) {
    // Two lookups, name to digest and digest to format. The second misses when staging did not
    // recognise the content, and the caller then treats the format as unknown.
    const auto digest = tables.digests.find(name);
    if (digest == tables.digests.end()) return std::nullopt;
    const auto format = tables.formats.find(digest->second);
    if (format == tables.formats.end()) return std::nullopt;
    return format->second;
}

// The tests run from cheap to costly: signature, header size, then a full decode. Returning
// nothing at any step leaves the working copy for the encoders, so nothing is written until the
// tests have passed.
std::optional<model::CompressionResult> deliver_one(const std::filesystem::path& copy, const Requested& requested,
                                                    const model::CompressOptions& options, bool strip,
                                                    const std::filesystem::path& output_folder, std::uint64_t run_id) {
    auto bytes = platform::read_whole_file(copy.native());
    if (!bytes || bytes->empty()) return std::nullopt;
    if (imaging::guess_format_by_signature(*bytes) != requested.format) return std::nullopt;
    const auto size = imaging::read_image_dimensions(*bytes);
    if (!size || !fits(*size, options)) return std::nullopt;
    // The pixels are not used. Decoding shows that the whole file can be read, not just its
    // header, and yields the orientation; 1 means upright, and any other value needs a rotation
    // that copying bytes cannot give.
    const auto decoded = imaging::decode_source(*bytes);
    if (!decoded || decoded->orientation != 1) return std::nullopt;

    const std::vector<std::uint8_t> delivered = imaging::strip_metadata(*bytes, strip);
    const auto written = imaging::write_to_claimed_path(
        output_folder / delivered_name(copy.filename().native(), requested.extension), delivered);
    if (!written) return std::nullopt;

    // The original size is that of the working copy before stripping, while the delivered size is
    // counted after it, so removed metadata can show as a small reduction.
    model::CompressionResult result = imaging::source_result(copy, bytes->size(), run_id);
    imaging::record_delivery(result, *written, delivered.size(), imaging::kept_source_label(delivered, *bytes));
    result.compressedWidth = size->width;
    result.compressedHeight = size->height;
    return result;
}

}  // namespace

Delivery deliver_sources(const std::filesystem::path& input_folder, const std::filesystem::path& output_folder,
                         const model::CompressOptions& options, std::uint64_t run_id, const ImportTables& tables) {
    Delivery delivery;
    const std::optional<Requested> requested = requested_format(options.format);
    // Stripping is the safe side when the settings cannot say.
    const auto settings = model::load_settings_file();
    const bool strip = settings ? settings->strip_exif.value_or(true) : true;
    std::error_code ignored;
    // The error is dropped here because a missing output folder makes the write fail later, which
    // sends the photo to compression.
    std::filesystem::create_directories(output_folder, ignored);

    auto entries = runtime::list_folder_entries(input_folder);
    if (!entries || !requested) return delivery;
    for (const auto& entry : *entries) {
        const std::string name = entry.path.filename().native();
        // Names that are not valid UTF-8 are left out, as result_key would give them no usable key
        // in the final pass.
        if (!entry.regular_file || !util::is_valid_utf8(name) || tables.resized.count(name) != 0) continue;
        // Delivered "unchanged" must mean the user's own file.
        if (received_format(name, tables) != requested->format) continue;
        if (auto result = deliver_one(entry.path, *requested, options, strip, output_folder, run_id)) {
            delivery.results.push_back(std::move(*result));
            // Results and copies are appended together, so the same index in both lists means the
            // same photo.
            delivery.copies.push_back(entry.path);
        }
    }
    return delivery;
}

// With 1000 bytes received, an encoded output of 1200 is marked larger than its source. A kept
// source of 1000 or more is marked preserved with a reduction of 0 instead. preservedOriginal is
// only ever set here, never cleared.
void update_result_sizes(model::CompressionResult& result, std::uint64_t received_size) {
    if (received_size == 0 || result.error) return;
    result.originalSize = received_size;
    result.reductionPercent = imaging::reduction_percent(received_size, result.compressedSize);
    result.largerThanSource = result.compressedSize > received_size;
    if (result.compressedSize >= received_size && result.deliveredSource != model::DeliveredSource::encoded) {
        result.preservedOriginal = true;
        result.largerThanSource = false;
        result.reductionPercent = 0.0f;
    }
}

namespace {

std::string result_key(const model::CompressionResult& result) {
    const std::optional<std::string> name = last_name_component(result.originalPath);
    return name && util::is_valid_utf8(*name) ? *name : std::string();
}

}  // namespace

void match_received_photo(model::CompressionResult& result, const ImportTables& tables) {
    const auto digest = tables.digests.find(result_key(result));
    if (digest == tables.digests.end()) return;
    result.originalSha256 = digest->second;
    // The digest is recorded even when no size is known for it; the sizes the encoder reported
    // then stay as they were.
    if (const auto size = tables.sizes.find(digest->second); size != tables.sizes.end()) {
        update_result_sizes(result, size->second);
    }
}

void finish_result(model::CompressionResult& result, const ImportTables& tables) {
    match_received_photo(result, tables);
    const std::string key = result_key(result);
    // Set before the early return below, so a resized photo is marked even when its compression
    // failed.
    if (tables.resized.count(key) != 0) result.geometryChanged = true;
    if (result.error || result.compressedPath.empty()) return;
    const auto bytes = platform::read_whole_file(result.compressedPath);
    if (!bytes) return;
    if (const auto size = imaging::read_image_dimensions(*bytes)) {
        result.compressedWidth = size->width;
        result.compressedHeight = size->height;
    }
    // The encoder compared its output with the working copy, which a resize
    // or a conversion rewrote as PNG; the seller asked about their own file.
    const auto received = received_format(key, tables);
    const auto delivered = imaging::guess_format_by_signature(*bytes);
    // When either format is unknown, the value the encoder set is kept.
    if (received && delivered) result.formatChanged = *delivered != *received;
}

}  // namespace prv::batch
