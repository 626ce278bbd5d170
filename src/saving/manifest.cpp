/*
 * Builds one record per photo and writes a batch of them as a new JSON file that never replaces an
 * existing one. Both entry builders start from base_entry, which fills the source side; the
 * success builder adds the output side. write_batch_manifest adds the session data, puts the text
 * in a flushed temporary file and then moves it to its final name, so that name appears only with
 * complete content.
 */
#include "saving/manifest.h"

#include <cerrno>

#include "platform/file_ops.h"
#include "saving/detail/flushed_temp.h"
#include "runtime/file_helpers.h"
#include "util/app_version.h"
#include "util/json.h"
#include "util/sys_error.h"
#include "util/uuid.h"

namespace prv::saving {

namespace {

model::ManifestEntry base_entry(const model::CompressionResult& result, std::string source_digest, bool strip_exif) {
    model::ManifestEntry entry;
    entry.original_path = result.originalPath;
    entry.original_sha256 = std::move(source_digest);
    entry.original_size_bytes = result.originalSize;
    entry.exif_stripped = strip_exif;
    return entry;
}

}  // namespace

model::ManifestEntry manifest_success_entry(const model::CompressionResult& result, std::string source_digest,
                                            std::string saved_digest, bool strip_exif) {
    model::ManifestEntry entry = base_entry(result, std::move(source_digest), strip_exif);
    entry.output_path = result.compressedPath;
    entry.output_sha256 = std::move(saved_digest);
    entry.output_size_bytes = result.compressedSize;
    // Below 1 means the photo shrank: 1,000,000 bytes reduced to 250,000 give 0.25. The zero test
    // avoids a division that would give infinity or NaN, neither of which JSON can hold.
    entry.compression_ratio = result.originalSize == 0 ? 0.0
                                                       : static_cast<double>(result.compressedSize) /
                                                             static_cast<double>(result.originalSize);
    entry.status = "success";
    return entry;
}

model::ManifestEntry manifest_failed_entry(const model::CompressionResult& result, std::string source_digest,
                                           bool strip_exif) {
    model::ManifestEntry entry = base_entry(result, std::move(source_digest), strip_exif);
    // The output fields keep the values a new ManifestEntry starts with.
    entry.status = "failed";
    return entry;
}

Result<std::filesystem::path> write_batch_manifest(std::span<const model::ManifestEntry> entries,
                                                   const std::filesystem::path& folder, util::SystemTime now) {
    model::BatchManifest manifest;
    manifest.session_id = util::uuid_v4();
    manifest.created_at = util::format_rfc3339(now);
    manifest.app_version = std::string(util::k_app_version);
    manifest.files.assign(entries.begin(), entries.end());
    const std::string text = model::to_json(manifest, util::json::Style::pretty);

    auto temp = detail::write_flushed_temp(folder.native(), ".pravolin_", ".tmp", text);
    if (!temp) return fail(temp.error());

    std::filesystem::path target = folder / k_manifest_file_name;
    // The move itself refuses a taken name, so there is no gap between a test and the rename in
    // which another writer's file could be lost.
    if (platform::op_rename_noreplace(temp->c_str(), target.c_str()) == 0) return target;
    int error = errno;
    if (error == EEXIST) {
        // One more try under the lowest free number; a third writer racing
        // for that name too costs this manifest, never another's.
        target = runtime::unique_path_in_folder(target.native());
        if (platform::op_rename_noreplace(temp->c_str(), target.c_str()) == 0) return target;
        // Saved before the unlink, which may change errno.
        error = errno;
        platform::op_unlink(temp->c_str());
        return fail(util::system_error_text(error));
    }
    platform::op_unlink(temp->c_str());
    return fail("Manifest write failed: " + util::system_error_text(error));
}

}  // namespace prv::saving
