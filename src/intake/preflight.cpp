/*
 * Finds which photos in a batch would be refused or flagged under the given options, without
 * decoding their pixels. Both jobs resolve the box and preset once, then run a per-photo check in
 * input order and keep only the photos that yield an item. A path goes through the on-disk check
 * and a separate alpha test, while an in-memory photo has its data URL unpacked and its header
 * read from the decoded bytes. Both routes end in the same preset comparison, so they differ only
 * in how width, height and alpha are obtained.
 */
#include "intake/preflight.h"

#include <string>

#include "imaging/decode.h"
#include "imaging/format_detect.h"
#include "imaging/source.h"
#include "imaging/sizing.h"
#include "intake/detail/photo_file.h"
#include "intake/preflight_item.h"
#include "util/base64.h"
#include "util/path_rules.h"

namespace prv::intake {

namespace {

// Fallback for a path whose check refuses it with an empty reason; otherwise the check's own
// sentence is shown.
constexpr std::string_view k_not_opened_as_photo = "This file couldn't be opened as a photo.";
constexpr std::string_view k_no_readable_size = "This photo has no readable size and cannot be processed.";
constexpr std::string_view k_could_not_open = "This photo could not be opened.";
constexpr std::string_view k_too_large = "This photo is too large to open safely.";
constexpr std::string_view k_not_supported = "This file is not a supported photo format.";

// The Base64 length of the largest photo accepted: 4 x 69,905,067.
constexpr std::size_t k_max_payload_chars = 279'620'268;
// This is 2^27, and the limit itself passes: 16,384 x 8,192 is exactly this many pixels and is
// accepted.
constexpr std::uint64_t k_max_in_memory_pixels = 134'217'728;

// Unset parts of the preset go on as "no rule": no minimum unless `check_min_size` is set, and an
// empty span when no preset was found. A preset with an empty format list therefore looks the same
// as no preset. The span only views the vector inside `checks`, which must outlive the call.
std::vector<model::PreflightIssue> check_photo(std::uint32_t width, std::uint32_t height, bool has_alpha,
                                               const PresetChecks& checks, const model::CompressOptions& options) {
    std::optional<imaging::Dimensions> minimum;
    if (checks.check_min_size) minimum = imaging::Dimensions{checks.min_width, checks.min_height};
    std::span<const std::string> allowed;
    if (checks.allowed_formats) allowed = *checks.allowed_formats;
    return imaging::check_against_preset(width, height, checks.sizing_options, options.format, has_alpha, allowed,
                                         minimum);
}

// Turns an empty issue list into no item at all, which is how a photo without findings drops out
// of the answer.
std::optional<model::PreflightItem> item_with(std::string_view path, std::string_view file_name,
                                              std::vector<model::PreflightIssue> issues) {
    if (issues.empty()) return std::nullopt;
    return model::PreflightItem{std::string(path), std::string(file_name), std::move(issues)};
}

std::optional<model::PreflightItem> preflight_path(const std::string& path, const PresetChecks& checks,
                                                   const model::CompressOptions& options) {
    // A path with no file name component is shown whole, so the item still has a name.
    const std::string file_name(util::path_file_name(path).value_or(path));
    const model::InspectResult checked = preflight_item(path);
    if (checked.status != model::InspectStatus::ready) {
        return make_preflight_rejection(path, file_name,
                                        checked.reason.empty() ? k_not_opened_as_photo : checked.reason);
    }
    // The dereferences below need both sides to be present, even though the status is ready.
    if (!checked.width || !checked.height) return make_preflight_rejection(path, file_name, k_no_readable_size);
    // The alpha test opens the file again by its path; nothing read by `preflight_item` is carried
    // over to it.
    return item_with(path, file_name,
                     check_photo(*checked.width, *checked.height, file_has_alpha(path), checks, options));
}

// Cuts "data:<type>;base64," off the data URL; nothing when it has another form.
std::optional<std::string_view> base64_payload(std::string_view data) {
    // The first comma ends the header. For "data:image/png;base64,AAAA" it sits at index 21,
    // leaving "AAAA" as the payload. The prefix and suffix are compared case-sensitively, and the
    // result is a view into `data`, empty when nothing follows the comma.
    const std::size_t comma = data.find(',');
    if (comma == std::string_view::npos || comma < 7) return std::nullopt;
    const std::string_view header = data.substr(0, comma);
    if (!header.starts_with("data:") || !header.ends_with(";base64")) return std::nullopt;
    return data.substr(comma + 1);
}

// The photos one after the other, in input order; nothing is looked at when
// the options lack a complete box.
template <typename Photo, typename CheckOne>
std::vector<model::PreflightItem> preflight_each(const std::vector<Photo>& photos,
                                                 const model::CompressOptions& options,
                                                 const std::optional<std::string>& preset_id, CheckOne check_one) {
    std::vector<model::PreflightItem> items;
    // Resolved once before the loop, so every photo is measured against the same checks.
    const auto checks = resolve_preset(options, preset_id);
    if (!checks) return items;
    for (const Photo& photo : photos) {
        // The answer can be shorter than the input, so callers match items by path, not by
        // position. A photo given twice is checked twice.
        if (auto item = check_one(photo, *checks, options)) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace

// Copies its texts, so callers may pass views of locals such as the reason of a result about to go
// out of scope.
model::PreflightItem make_preflight_rejection(std::string_view path, std::string_view file_name,
                                              std::string_view message) {
    return {std::string(path),
            std::string(file_name),
            {{model::IssueSeverity::cannot_process, std::string(message)}}};
}

bool file_has_alpha(std::string_view path) {
    // Tested before the open, so a file whose extension names no decoder is not opened here.
    const auto format = detail::format_from_extension(path);
    if (!format) return false;
    auto file = platform::open_regular_file(std::string(path));
    if (!file) return false;
    detail::FileStart start;
    auto facts = detail::read_file_header_facts(*file, *format, start);
    return facts && facts->has_alpha;
}

std::optional<model::PreflightItem> preflight_image_bytes(const model::PreflightImageData& image,
                                                          const PresetChecks& checks,
                                                          const model::CompressOptions& options) {
    const auto reject = [&](std::string_view message) {
        return make_preflight_rejection(image.sourceKey, image.filename, message);
    };
    const auto payload = base64_payload(image.data);
    if (!payload) return reject(k_could_not_open);
    // Tested before decoding, so an oversized text is never expanded. The byte test below is still
    // needed: 69,905,067 groups of three bytes make 209,715,201, one more than the import limit,
    // when the payload has no padding.
    if (payload->size() > k_max_payload_chars) return reject(k_too_large);
    auto bytes = util::base64_decode(*payload);
    if (!bytes) return reject(k_could_not_open);
    if (bytes->size() > imaging::k_max_import_bytes) return reject(k_too_large);
    // This test decides whether the content is accepted at all; the signature guess after it picks
    // the header reader. Failing the first means "not supported", failing the second "could not be
    // opened".
    if (!imaging::detect_photo_format(*bytes)) return reject(k_not_supported);
    const auto format = imaging::guess_format_by_signature(*bytes);
    if (!format) return reject(k_could_not_open);
    auto facts = imaging::read_header_facts(*bytes, *format);
    if (!facts) return reject(k_could_not_open);
    const auto [width, height] = facts->size;
    // One side is widened to 64 bits before multiplying: in 32 bits, 65,536 x 65,536 would wrap to
    // 0 and pass the limit. A zero side is refused with the same message.
    if (width == 0 || height == 0 || std::uint64_t{width} * height > k_max_in_memory_pixels) return reject(k_too_large);
    return item_with(image.sourceKey, image.filename, check_photo(width, height, facts->has_alpha, checks, options));
}

std::vector<model::PreflightItem> preflight_images_job(const std::vector<std::string>& paths,
                                                       const model::CompressOptions& options,
                                                       const std::optional<std::string>& preset_id) {
    return preflight_each(paths, options, preset_id, preflight_path);
}

std::vector<model::PreflightItem> preflight_image_data_job(const std::vector<model::PreflightImageData>& images,
                                                           const model::CompressOptions& options,
                                                           const std::optional<std::string>& preset_id) {
    return preflight_each(images, options, preset_id, preflight_image_bytes);
}

}  // namespace prv::intake
