#pragma once
// The verdicts shared by every intake check (inspecting one file, the
// per-item preflight check, the folder scan): their statuses, category
// codes and reason texts, the record's constructor, the extension test and
// the corrected working name.
// Thread safety: re-entrant.

#include <optional>
#include <string>
#include <string_view>

#include "model/intake.h"

namespace prv::intake {

// One outcome: its status, machine code and user-facing sentence.
struct Verdict {
    model::InspectStatus status;
    std::string_view category;
    std::string_view reason;
};

namespace verdicts {
using model::InspectStatus;
inline constexpr Verdict unavailable{InspectStatus::unreadable, "unavailable", "This photo could not be read."};
inline constexpr Verdict link_refused{InspectStatus::unreadable, "link_refused",
                                      "Linked files and folders are not opened for safety."};
inline constexpr Verdict not_file{InspectStatus::unreadable, "not_file", "This item is not a photo file."};
inline constexpr Verdict too_large{InspectStatus::unreadable, "too_large", "This photo is too large to open safely."};
inline constexpr Verdict gif{InspectStatus::unsupported, "unsupported_format",
                             "GIF images aren\u2019t supported for import yet. Please convert this image to JPEG, "
                             "PNG, or WebP and try again."};
inline constexpr Verdict multipage_tiff{InspectStatus::unsupported, "unsupported_format",
                                        "Multi-page TIFFs aren\u2019t supported. Please export each page as a "
                                        "separate JPEG, PNG, or WebP and try again."};
inline constexpr Verdict jpeg_xl{InspectStatus::unsupported, "unsupported_format",
                                 "JPEG XL images aren\u2019t supported for import yet. Please convert this image "
                                 "to JPEG, PNG, or WebP and try again."};
inline constexpr Verdict animated_png{InspectStatus::unsupported, "unsupported_format",
                                      "Animated PNG images aren\u2019t supported for import yet. Please export a "
                                      "still frame as JPEG, PNG, or WebP and try again."};
inline constexpr Verdict animated_webp{InspectStatus::unsupported, "unsupported_format",
                                       "Animated WebP images aren\u2019t supported for import yet. Please export a "
                                       "still frame as JPEG, PNG, or WebP and try again."};
inline constexpr Verdict not_a_photo{InspectStatus::unsupported, "unsupported_format",
                                     "This file is not a supported photo format."};
inline constexpr Verdict decode_failed{InspectStatus::corrupt, "decode_failed", "This photo could not be opened."};
inline constexpr Verdict ready{InspectStatus::ready, "ready", "Ready to optimize."};
inline constexpr Verdict candidate{InspectStatus::ready, "candidate", "Ready for full validation."};
}  // namespace verdicts

// The path as text (bytes that are not UTF-8 become U+FFFD).
std::string path_text(std::string_view path);

// A result for `path` with the given outcome: `path` and
// `originalFilename` (the last component, "image" when there is none) as
// text, `correctedWorkingFilename` a copy of `originalFilename`, no format,
// no size, `extensionMismatch` false.
model::InspectResult make_inspect_result(std::string_view path, model::InspectStatus status,
                                         std::string_view category, std::string_view reason);
model::InspectResult make_inspect_result(std::string_view path, const Verdict& verdict);

// Whether an extension, already ASCII lower-cased, is one that fits the
// format: jpg, jpe, jpeg, jfif; png; webp; avif; bmp; tif, tiff. Exact and
// byte-wise; an empty extension never fits.
bool extension_fits_format(model::SupportedFormat format, std::string_view extension);

// Fills in the detected format and its canonical extension.
void set_detected_format(model::InspectResult& result, model::SupportedFormat format);

// Fills in the detected format and the name the photo should be taken in
// under: its own file name when its ASCII lower-cased extension fits the
// format, otherwise its stem ("image" when it has none, or none that is
// valid text) with the canonical extension; `extensionMismatch` when it did
// not fit.
void set_format_and_name(model::InspectResult& result, std::string_view path, model::SupportedFormat format);

}  // namespace prv::intake
