/*
 * Builds output names, writes files under names claimed for them, and fills in the result record.
 * A name grows from source_stem through output_file_name to output_path, and write_to_claimed_path
 * turns that candidate into a real file whose path may differ from it. source_result has to come
 * before record_delivery, which compares against the original size stored there. Failures are
 * passed up as Error values with their text unchanged.
 */
#include "imaging/output_name.h"

#include <algorithm>
#include <system_error>

#include "runtime/file_helpers.h"
#include "runtime/io_pool.h"
#include "util/debug_quote.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::imaging {

Result<std::string> source_stem(const std::filesystem::path& source) {
    const std::string& text = source.native();
    // The stem is cut from the native bytes and only then made valid UTF-8, so replacement
    // characters cannot affect where it ends.
    const auto stem = util::path_file_stem(text);
    if (!stem) return fail("Invalid file name (no file stem): " + util::lossy_utf8(text));
    return util::lossy_utf8(*stem);
}

// The match is case-sensitive. A stem that is nothing but the suffix becomes empty, and
// output_file_name then gives "_compressed.jpg" for "jpg".
std::string strip_compressed_suffix(std::string_view stem) {
    while (stem.ends_with(k_compressed_suffix)) stem.remove_suffix(k_compressed_suffix.size());
    return std::string(stem);
}

// Compressing an earlier output does not pile up suffixes: "photo_compressed.png" with "jpg" gives
// "photo_compressed.jpg".
Result<std::string> output_file_name(const std::filesystem::path& source, std::string_view extension) {
    auto stem = source_stem(source);
    if (!stem) return fail(stem.error());
    std::string name = strip_compressed_suffix(*stem);
    name += k_compressed_suffix;
    name += '.';
    name += extension;
    return name;
}

Result<std::filesystem::path> output_path(const std::filesystem::path& source,
                                          const std::filesystem::path& output_folder, std::string_view extension) {
    auto name = output_file_name(source, extension);
    if (!name) return fail(name.error());
    return output_folder / *name;
}

Result<std::filesystem::path> write_to_claimed_path(const std::filesystem::path& candidate,
                                                    std::span<const std::uint8_t> bytes) {
    // Claiming before writing settles the name while the file is still empty, so from here on only
    // the claimed path is used, not `candidate`.
    auto claimed = runtime::claim_unique_path(candidate.native());
    if (!claimed) return fail(claimed.error());
    const std::filesystem::path path(*claimed);
    auto written = runtime::io_pool_write(path, bytes);
    if (!written) {
        // A failed removal is ignored so that the caller sees the write error, which is the cause.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return fail(written.error());
    }
    return path;
}

Result<void> create_output_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    // The error code is tested rather than the return value, because create_directories returns
    // false without an error when the folder already exists.
    if (error) return fail("Failed to create output dir: " + util::system_error_text(error.value()));
    return {};
}

std::string size_line(std::string_view tag, std::uint64_t original_size, std::uint64_t encoded_size,
                      const std::filesystem::path& source) {
    const auto name = util::path_file_name(source.native());
    std::string line = "[";
    line += tag;
    line += "] original=" + std::to_string(original_size) + "  compressed=" + std::to_string(encoded_size) + "  file=";
    line += name ? util::debug_some_path(*name) : std::string("None");
    line += '\n';
    return line;
}

float reduction_percent(std::uint64_t original_size, std::uint64_t delivered_size) {
    if (original_size == 0) return 0.0f;
    // Both sizes become floats before the subtraction, so a larger delivery gives a negative
    // number instead of wrapping around. From 1000 bytes, 250 gives 75, while 1200 gives -20 and
    // is answered as 0.
    const float percent = (static_cast<float>(original_size) - static_cast<float>(delivered_size)) * 100.0f /
                          static_cast<float>(original_size);
    return percent > 0.0f ? percent : 0.0f;
}

// The fields about the delivery keep their defaults until record_delivery sets them.
model::CompressionResult source_result(const std::filesystem::path& source, std::uint64_t original_size,
                                       std::uint64_t run_id) {
    model::CompressionResult result;
    result.originalPath = util::lossy_utf8(source.native());
    result.originalSize = original_size;
    result.runId = run_id;
    return result;
}

// Every field set here is overwritten on each call, so recording a second delivery for the same
// photo fully replaces the first. Equal sizes count as not larger, with a reduction of 0.
void record_delivery(model::CompressionResult& result, const std::filesystem::path& written,
                     std::uint64_t delivered_size, model::DeliveredSource delivered) {
    result.compressedPath = util::lossy_utf8(written.native());
    result.compressedSize = delivered_size;
    result.largerThanSource = delivered_size > result.originalSize;
    result.reductionPercent = reduction_percent(result.originalSize, delivered_size);
    result.preservedOriginal = delivered != model::DeliveredSource::encoded;
    result.deliveredSource = delivered;
}

// Compares contents, not what was asked for: stripping a photo that had no EXIF still gives
// unchanged. Any difference at all is labelled metadata_stripped, so `kept` must be the source's
// bytes with nothing but metadata removed.
model::DeliveredSource kept_source_label(std::span<const std::uint8_t> kept, std::span<const std::uint8_t> source) {
    return std::ranges::equal(kept, source) ? model::DeliveredSource::unchanged
                                            : model::DeliveredSource::metadata_stripped;
}

}  // namespace prv::imaging
