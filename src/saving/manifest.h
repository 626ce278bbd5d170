#pragma once
// The batch manifest: every batch export with at least one entry writes a
// new `pravolin_manifest.json` (or the first free numbered name) into the
// "manifests" folder, listing per photo the source with its digest and size,
// the compressed output with the saved copy's digest and its size, the ratio,
// whether metadata was stripped and whether the save succeeded. It is
// informational: its failures never change an export's answer.
// Thread safety: re-entrant; two writers never overwrite each other's file.

#include <filesystem>
#include <span>
#include <string>

#include "model/compression.h"
#include "model/saving.h"
#include "util/clock.h"
#include "util/result.h"

namespace prv::saving {

inline constexpr const char* k_manifest_file_name = "pravolin_manifest.json";

// An entry for a saved photo: the result's paths and sizes (`output_path` is
// the compressed file in the working output folder, not the saved copy), the
// saved copy's digest, compressedSize / originalSize (0 when originalSize is
// 0) and "success".
model::ManifestEntry manifest_success_entry(const model::CompressionResult& result, std::string source_digest,
                                            std::string saved_digest, bool strip_exif);
// An entry for a photo that was not saved: empty output path and digest,
// output size and ratio 0, "failed".
model::ManifestEntry manifest_failed_entry(const model::CompressionResult& result, std::string source_digest,
                                           bool strip_exif);

// Writes a new manifest with the entries into `folder` (which must exist),
// pretty-printed: a random version-4 session id, `created_at` from `now` in
// RFC 3339 with "+00:00", the application version. Written through a
// ".pravolin_XXXXXX.tmp" file, flushed and moved without overwriting to
// "pravolin_manifest.json", or once to the first free numbered name when that
// is taken. Answers the manifest's path, or the system's error text
// ("Manifest write failed: …" for a failed move other than a taken name);
// every failure leaves no manifest and no temporary file.
Result<std::filesystem::path> write_batch_manifest(std::span<const model::ManifestEntry> entries,
                                                   const std::filesystem::path& folder,
                                                   util::SystemTime now = util::system_now());

}  // namespace prv::saving
