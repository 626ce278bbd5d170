#pragma once
// Save errors: how a failed file-system step becomes a `SaveError` (one rule
// for steps on the destination side, one for steps that read the file being
// saved), and the output format a file name names.
// Thread safety: re-entrant; no file system access.

#include <optional>
#include <string_view>

#include <tl/expected.hpp>

#include "model/compression.h"
#include "model/saving.h"
#include "util/result.h"

namespace prv::saving {

// A value, or the `SaveError` that the front end maps to its advice.
template <typename T>
using Saved = tl::expected<T, model::SaveError>;

inline tl::unexpected<model::SaveError> refuse(model::SaveErrorKind kind, std::string message) {
    return tl::unexpected<model::SaveError>(model::SaveError{kind, std::move(message)});
}
inline tl::unexpected<model::SaveError> refuse(model::SaveError error) {
    return tl::unexpected<model::SaveError>(std::move(error));
}

// The message of both rules is "<label>: <text>", where the text is the
// error's own (for an OS error the system's message and " (os error N)").
// `io_error.kind` is the errno value, 0 for an error without one.
//
// Destination side (creating folders, creating, writing, flushing or moving
// files into the destination): ENOENT, ENOTDIR -> folder_missing; EACCES,
// EPERM, EROFS -> permission_denied; ENOSPC, EDQUOT -> disk_full;
// ENAMETOOLONG -> path_too_long; the device, media and network codes that
// mean the folder's drive or share is gone (ENODEV, ENXIO, ENOMEDIUM,
// ESTALE, ENOTCONN, EHOSTDOWN, EHOSTUNREACH, ENETDOWN, ENETUNREACH,
// ETIMEDOUT) -> folder_missing; anything else -> unknown.
model::SaveError classify_destination_error(std::string_view label, const Error& io_error);
model::SaveError classify_destination_error(std::string_view label, int error_number);

// Source side (inspecting, opening or reading the file being saved or the
// staging folder): ENOENT, ENOTDIR -> source_missing; EACCES, EPERM, EROFS
// -> permission_denied; ENOSPC, EDQUOT -> disk_full; ENAMETOOLONG ->
// path_too_long; anything else -> unknown.
model::SaveError classify_source_error(std::string_view label, const Error& io_error);
model::SaveError classify_source_error(std::string_view label, int error_number);

// The refusal of a path text that no path can hold (one with a NUL, see
// util::can_name_a_path), given before the text reaches the file system,
// which would act on the text before the NUL: kind `kind` and the message
// "<what> holds a NUL character, which no path can hold.". None for a text
// that can name a path.
std::optional<model::SaveError> unusable_path_error(std::string_view path, model::SaveErrorKind kind,
                                                    std::string_view what);

// The output format named by the extension of the path's last component
// (see util::path_extension: "photo.Webp" -> Webp; ".webp", "..", a name
// without a point and a name ending in a point have the empty extension).
// Anything but jpg, jpeg, png and webp in any letter case fails with kind
// unsupported_format and "Unsupported format: " plus the lower-cased
// extension (nothing after the blank for the empty one).
Saved<model::OutputFormat> output_format_from_path(std::string_view path);

}  // namespace prv::saving
