#pragma once
// Conversion of the TIFF and BMP working copies (and the .heic or .avif
// ones, which no decoder reads) to PNG working copies, so that the later
// stages meet only the formats they handle. TIFF is read by the TIFF codec
// at its own depth and BMP by our BMP decoder, each chosen by the file's
// extension; the PNG keeps the decoded channels and sample depth, with the
// photo turned upright by its orientation tag, and the source's ICC profile
// when it suits the photo's colour family.
// Thread safety: runs on the import call's own thread; touches only the
// folder and the table it is given.

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

namespace prv::batch {

// Walks `folder` in listing order, checking `cancel` before every entry
// (a raised flag ends the walk). For each regular file whose extension is
// tif, tiff, bmp, heic or avif in any case:
// - it cannot be read or decoded: "Failed to open <path> for conversion:
//   <text>" on standard error, "file-conversion-failed" with its file name
//   (or "unknown") when `emit_events`, and the copy is deleted;
// - it is decoded but cannot be written as PNG (floating-point samples
//   included): "Failed to convert <path> to PNG: <text>" on standard error,
//   the copy stays as it is;
// - otherwise the PNG is created new (never over another file: "<stem>.png",
//   else "<stem>~<first 8 digest digits>.png", then "-1", "-2", ...), a PNG
//   left half-written by a failure is removed, the source copy is deleted
//   and its entry in `digests` (working-copy name -> digest) moves to the
//   new name.
// A folder that cannot be listed ends the step silently.
void convert_unsupported_inputs(const std::filesystem::path& folder, std::map<std::string, std::string>& digests,
                                const std::atomic<bool>& cancel, bool emit_events);

}  // namespace prv::batch
