/*
 * Builds the result that an inspection answers with. A result starts with its path, name and
 * verdict, and the working name equal to the original one; once the format is known, a second step
 * fills in the format and may replace the working name. Path text is made valid UTF-8 before it is
 * stored.
 */
#include "intake/inspect_result.h"

#include <array>
#include <initializer_list>

#include "util/path_rules.h"
#include "util/text.h"

namespace prv::intake {

namespace {

// Indexed by SupportedFormat.
const std::array<std::initializer_list<std::string_view>, 6> k_fitting_extensions = {{
    {"jpg", "jpe", "jpeg", "jfif"},
    {"png"},
    {"webp"},
    {"avif"},
    {"bmp"},
    {"tif", "tiff"},
}};

// Stands in both for a path without a file name and for a stem that is missing, empty or not valid
// text.
constexpr std::string_view k_fallback_name = "image";

// A path component counts only when it is valid text.
std::optional<std::string_view> valid_text(std::optional<std::string_view> part) {
    if (part && util::is_valid_utf8(*part)) return part;
    return std::nullopt;
}

}  // namespace

std::string path_text(std::string_view path) {
    return util::is_valid_utf8(path) ? std::string(path) : util::lossy_utf8(path);
}

model::InspectResult make_inspect_result(std::string_view path, model::InspectStatus status,
                                         std::string_view category, std::string_view reason) {
    model::InspectResult result;
    result.path = path_text(path);
    const auto name = util::path_file_name(path);
    result.originalFilename = name ? path_text(*name) : std::string(k_fallback_name);
    result.status = status;
    result.correctedWorkingFilename = result.originalFilename;
    result.category = category;
    result.reason = reason;
    return result;
}

model::InspectResult make_inspect_result(std::string_view path, const Verdict& verdict) {
    return make_inspect_result(path, verdict.status, verdict.category, verdict.reason);
}

// The extension must already be lower-case, as the comparison is exact. The format's numeric value
// picks the row, so reordering the enum without the table would match the wrong extensions.
bool extension_fits_format(model::SupportedFormat format, std::string_view extension) {
    for (std::string_view fitting : k_fitting_extensions[static_cast<std::size_t>(format)]) {
        if (fitting == extension) return true;
    }
    return false;
}

void set_detected_format(model::InspectResult& result, model::SupportedFormat format) {
    result.detectedSupportedFormat = format;
    result.canonicalExtension = std::string(model::canonical_extension(format));
}

// A JPEG named photo.JPG fits and keeps its name, capitals included. A PNG named photo.jpg does
// not: its stem "photo" gets the PNG's canonical extension and the mismatch is flagged. A PNG
// ending in "apng" is also a mismatch, since that is not in the PNG row.
void set_format_and_name(model::InspectResult& result, std::string_view path, model::SupportedFormat format) {
    set_detected_format(result, format);
    // An extension that is not valid text counts as none, so the name is rebuilt.
    const auto extension = valid_text(util::path_extension(path));
    const bool fits = extension && extension_fits_format(format, util::to_ascii_lower(*extension));
    if (fits) {
        const auto name = util::path_file_name(path);
        result.correctedWorkingFilename = name ? path_text(*name) : std::string(k_fallback_name);
    } else {
        const auto stem = valid_text(util::path_file_stem(path));
        const std::string_view base = stem && !stem->empty() ? *stem : k_fallback_name;
        result.correctedWorkingFilename = std::string(base) + "." + std::string(model::canonical_extension(format));
    }
    result.extensionMismatch = !fits;
}

}  // namespace prv::intake
