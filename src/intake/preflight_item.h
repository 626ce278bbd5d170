#pragma once
// The quick check of one path on disk that the path preflight makes for
// every path and the folder scan for every file: it refuses what the
// inspection refuses but never decodes the photo, reading only the file's
// metadata, its first 64 bytes and the photo's header (a TIFF whole, to
// count its pages).
// Thread safety: re-entrant; a TIFF is read through the I/O pool, so not
// from an I/O pool thread.

#include <sys/stat.h>

#include <functional>
#include <string_view>

#include "intake/detail/photo_file.h"
#include "model/intake.h"
#include "platform/file_ops.h"
#include "util/result.h"

namespace prv::intake {

// The verdict on the path; a file that passes is a "candidate" (status
// ready, "Ready for full validation.") with its format, corrected name and
// header size. Refusals, in this order: metadata unreadable; a link; a
// folder; over 200 MiB by its metadata ("too_large", nothing read); the
// open or the 64-byte read fails, or the file is not a regular file
// ("unavailable"); by the first 64 bytes GIF, JPEG XL, animated WebP,
// animated PNG, another format or an empty file ("unsupported_format"); a
// multi-page TIFF; a header the decoder refuses ("decode_failed", with the
// format but the file's own name). No pixel limit applies: the header's
// size is reported as read.
model::InspectResult preflight_item(std::string_view path);

namespace detail {

// The check from its size test on, for a path whose metadata (read without
// following a link) shows neither a link nor a folder and no folder above
// which is a link; `open` opens it for reading. The folder scan, which knows
// all that from its walk, checks its files through this, with one `buffer`
// for all of them.
model::InspectResult check_file(std::string_view path, const struct stat& metadata,
                                const std::function<Result<platform::ReadOnlyFile>()>& open, FileStart& buffer);

}  // namespace detail

}  // namespace prv::intake
