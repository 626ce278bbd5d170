#pragma once
// Inspecting one file on disk for `inspect_image_file`: whether it can be
// taken in as a photo, what it really is and what it should be called. The
// file is read whole (within the import limit) and decoded to prove that it
// opens; nothing is written, moved or renamed.
// Thread safety: re-entrant; reads only the file it is given (through the
// I/O pool), so not from an I/O pool thread.

#include <string_view>

#include "model/intake.h"

namespace prv::intake {

// The verdict on the path. Refusals, in this order: metadata unreadable
// ("unavailable"); the path or a folder above it is a link ("link_refused");
// a folder ("not_file"); the read fails ("too_large" over 200 MiB, else
// "unavailable"; an empty file too); GIF, a multi-page TIFF, JPEG XL,
// animated PNG, animated WebP, another format ("unsupported_format"); a
// decode refused for its size ("too_large") or failing ("decode_failed").
// Otherwise "ready" with the format, corrected name and size. A file that
// is not a regular file (a FIFO, a device) is never waited on: it is
// "unavailable".
model::InspectResult inspect_image_file(std::string_view path);

}  // namespace prv::intake
