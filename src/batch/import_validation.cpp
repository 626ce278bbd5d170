/*
 * Decides whether a photo held in memory may go on to staging, and words the refusal when it may
 * not. validate_import takes the extension from the name once, then runs its tests one after
 * another and returns at the first match, so the order settles which sentence the user sees.
 * Content tests read signatures or structure through the small helpers here and the imaging
 * detectors; the RAW test goes by name. Nothing is stored between calls.
 */
#include "batch/import_validation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "batch/file_names.h"
#include "imaging/format_detect.h"
#include "util/text.h"

namespace prv::batch {

namespace {

// Entries must be lower case, because they are compared exactly with an extension that was
// lower-cased first. The search is linear, so order is free, but the array size has to grow with
// each entry added.
constexpr std::array<std::string_view, 18> k_raw_extensions = {
    "3fr", "arw", "cr2", "cr3", "dng", "erf", "kdc", "mef", "nef",
    "nrw", "orf", "pef", "raf", "rwl", "rw2", "sr2", "srw", "x3f",
};

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    // The size test comes first: std::equal reads as many bytes as the prefix has, which would run
    // past the end of a shorter photo.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

bool is_gif(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
}

bool is_jpeg_xl(std::span<const std::uint8_t> bytes) {
    // The first signature is the 12-byte box that opens a JPEG XL container, the second the two
    // bytes that open a bare codestream.
    return starts_with(bytes, {0x00, 0x00, 0x00, 0x0C, 0x4A, 0x58, 0x4C, 0x20, 0x0D, 0x0A, 0x87, 0x0A}) ||
           starts_with(bytes, {0xFF, 0x0A});
}

// The lower-cased extension of the name's last component, if it has one.
std::optional<std::string> lower_extension(std::string_view filename) {
    const std::optional<std::string> component = last_name_component(filename);
    if (!component) return std::nullopt;
    const NameParts parts = split_name(*component);
    if (!parts.extension) return std::nullopt;
    return util::to_ascii_lower(*parts.extension);
}

}  // namespace

model::CompressionResult refusal_result(std::string_view filename, std::uint64_t size, std::string_view sentence) {
    model::CompressionResult result;
    result.originalPath = std::string(filename);
    result.originalSize = size;
    result.error = std::string(sentence);
    return result;
}

std::optional<model::CompressionResult> validate_import(std::string_view filename,
                                                        std::span<const std::uint8_t> bytes) {
    const std::optional<std::string> extension = lower_extension(filename);
    const auto refuse = [&](std::string_view sentence) { return refusal_result(filename, bytes.size(), sentence); };

    if (bytes.empty()) return refuse(k_empty_file_text);
    // An absent extension compares unequal to "avif", so a nameless photo is judged by its content
    // alone.
    if (imaging::sniff_image_format(bytes) == "avif" ||
        imaging::detect_photo_format(bytes) == model::SupportedFormat::avif || extension == "avif") {
        return refuse("AVIF images aren\u2019t supported for import yet. Please convert this image to JPEG, PNG, or "
                      "WebP and try again.");
    }
    if (is_gif(bytes)) {
        return refuse("GIF images aren\u2019t supported for import yet. Please convert this image to JPEG, PNG, or "
                      "WebP and try again.");
    }
    if (is_jpeg_xl(bytes)) {
        return refuse("JPEG XL images aren\u2019t supported for import yet. Please convert this image to JPEG, PNG, "
                      "or WebP and try again.");
    }
    if (imaging::is_animated_png(bytes)) {
        return refuse("Animated PNG images aren\u2019t supported for import yet. Please export a still frame as "
                      "JPEG, PNG, or WebP and try again.");
    }
    if (imaging::is_animated_webp(bytes)) {
        return refuse("Animated WebP images aren\u2019t supported for import yet. Please export a still frame as "
                      "JPEG, PNG, or WebP and try again.");
    }
    if (imaging::is_multipage_tiff(bytes)) {
        return refuse("Multi-page TIFFs aren\u2019t supported. Please export each page as a separate JPEG, PNG, or "
                      "WebP and try again.");
    }
    if (extension && std::find(k_raw_extensions.begin(), k_raw_extensions.end(), *extension) != k_raw_extensions.end()) {
        return refuse("RAW camera files aren't supported. Export as JPEG from your camera software first.");
    }
    // Size is tested last, so an oversized GIF is told about its format, not its size. Exactly
    // 104,857,600 bytes pass; one more is refused.
    if (bytes.size() > k_max_staged_bytes) return refuse(k_too_large_text);
    return std::nullopt;
}

}  // namespace prv::batch
