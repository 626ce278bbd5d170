/*
 * Turns failed file-system steps into save errors and reads the output format from a file name.
 * The public classify functions come in pairs: the errno form builds an Error and hands it to the
 * Error form, which calls classify with its side. classify picks the kind from the errno value
 * alone and builds the message from the label and the error's own text.
 */
#include "saving/save_errors.h"

#include <cerrno>
#include <string>

#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::saving {

namespace {

using model::SaveErrorKind;

// Joins with a colon and a blank: label Save and text disk full give Save: disk full.
std::string labelled(std::string_view label, std::string_view text) {
    std::string message(label);
    message += ": ";
    message += text;
    return message;
}

// The categories both rules test first.
bool is_not_found(int e) { return e == ENOENT || e == ENOTDIR; }
bool is_permission(int e) { return e == EACCES || e == EPERM || e == EROFS; }
bool is_disk_full(int e) { return e == ENOSPC || e == EDQUOT; }

// Codes that say the folder's drive, medium or network share has gone away.
bool is_gone_device(int e) {
    switch (e) {
        case ENODEV:
        case ENXIO:
        case ENOMEDIUM:
        case ESTALE:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ETIMEDOUT:
            return true;
        default:
            return false;
    }
}

// Tells classify which end of the save failed, since the same errno means different things there:
// ENOENT is folder_missing for destination and source_missing for source.
enum class Side { destination, source };

// Both rules test the same categories in the same order; only what "not
// found" means, and whether a vanished device is the folder's, differ.
model::SaveError classify(std::string_view label, const Error& io_error, Side side) {
    // An Error without an errno has kind 0, which matches no test below and stays unknown.
    const int e = io_error.kind;
    SaveErrorKind kind = SaveErrorKind::unknown;
    if (is_not_found(e)) {
        kind = side == Side::destination ? SaveErrorKind::folder_missing : SaveErrorKind::source_missing;
    } else if (is_permission(e)) {
        kind = SaveErrorKind::permission_denied;
    } else if (is_disk_full(e)) {
        kind = SaveErrorKind::disk_full;
    } else if (e == ENAMETOOLONG) {
        kind = SaveErrorKind::path_too_long;
    } else if (side == Side::destination && is_gone_device(e)) {
        // ESTALE, for example, becomes folder_missing here but stays unknown on the source side.
        kind = SaveErrorKind::folder_missing;
    }
    return {kind, labelled(label, io_error.message)};
}

}  // namespace

model::SaveError classify_destination_error(std::string_view label, const Error& io_error) {
    return classify(label, io_error, Side::destination);
}

model::SaveError classify_destination_error(std::string_view label, int error_number) {
    return classify_destination_error(label, util::os_error(error_number));
}

model::SaveError classify_source_error(std::string_view label, const Error& io_error) {
    return classify(label, io_error, Side::source);
}

model::SaveError classify_source_error(std::string_view label, int error_number) {
    return classify_source_error(label, util::os_error(error_number));
}

std::optional<model::SaveError> unusable_path_error(std::string_view path, SaveErrorKind kind, std::string_view what) {
    if (util::can_name_a_path(path)) return std::nullopt;
    return model::SaveError{kind, std::string(what) + " holds a NUL character, which no path can hold."};
}

Saved<model::OutputFormat> output_format_from_path(std::string_view path) {
    std::string_view token;
    // An extension that is not valid UTF-8 counts as empty, so its raw bytes never reach the
    // refusal message.
    if (const auto extension = util::path_extension(path); extension && util::is_valid_utf8(*extension)) token = *extension;
    auto format = model::parse_output_format(token);
    if (!format) return refuse(SaveErrorKind::unsupported_format, format.error().message);
    return *format;
}

}  // namespace prv::saving
