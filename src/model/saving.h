#pragma once
// The saving records: the outcome of one save, save errors and their kinds,
// the batch export's answer, suggested save locations, the write probe's
// answer, the export journal file and the batch manifest.
// Thread safety: plain values and re-entrant functions.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"
#include "util/result.h"

namespace prv::model {

namespace json = prv::util::json;

// ---- SaveResult: keys requestedPath, finalPath, renamed, then
// verificationWarning only when present.
struct SaveResult {
    std::string requestedPath;
    std::string finalPath;
    bool renamed = false;
    std::optional<std::string> verificationWarning;

    friend bool operator==(const SaveResult&, const SaveResult&) = default;
};
void write_json(json::Writer& writer, const SaveResult& result);
std::string to_json(const SaveResult& result);

// ---- SaveErrorKind, in this order.
enum class SaveErrorKind {
    permission_denied = 0,
    disk_full = 1,
    folder_missing = 2,
    path_too_long = 3,
    source_missing = 4,
    integrity_failed = 5,
    unsupported_format = 6,
    symlink_refused = 7,
    staging_refused = 8,
    cloud_placeholder = 9,
    unknown = 10,
};
// "permission_denied", …, "unknown".
std::string_view token(SaveErrorKind value);

// ---- SaveError: {"kind":…,"message":…}.
struct SaveError {
    SaveErrorKind kind = SaveErrorKind::unknown;
    std::string message;

    friend bool operator==(const SaveError&, const SaveError&) = default;
};
void write_json(json::Writer& writer, const SaveError& error);
std::string to_json(const SaveError& error);

// ---- SaveOutcome and ExportReport: exactly one of saveResult and
// saveError is present; the absent one is left out.
struct SaveOutcome {
    std::string compressedPath;
    std::optional<SaveResult> saveResult;
    std::optional<SaveError> saveError;

    friend bool operator==(const SaveOutcome&, const SaveOutcome&) = default;
};
struct ExportReport {
    std::vector<SaveOutcome> outcomes;
    bool cleanupWarning = false;

    friend bool operator==(const ExportReport&, const ExportReport&) = default;
};
void write_json(json::Writer& writer, const SaveOutcome& outcome);
void write_json(json::Writer& writer, const ExportReport& report);
std::string to_json(const ExportReport& report);

// ---- SaveLocation: label, path, writable, recommended.
struct SaveLocation {
    std::string label;
    std::string path;
    bool writable = false;
    bool recommended = false;

    friend bool operator==(const SaveLocation&, const SaveLocation&) = default;
};
void write_json(json::Writer& writer, const SaveLocation& location);
std::string to_json(std::span<const SaveLocation> locations);

// ---- ProbeCategory and WriteProbeResult: {"writable":…,"category":…}.
enum class ProbeCategory {
    writable = 0,
    invalid_path = 1,
    path_is_file = 2,
    create_failed = 3,
    write_failed = 4,
    flush_failed = 5,
    sync_failed = 6,
    delete_failed = 7,
};
std::string_view token(ProbeCategory value);

struct WriteProbeResult {
    bool writable = false;
    ProbeCategory category = ProbeCategory::invalid_path;

    friend bool operator==(const WriteProbeResult&, const WriteProbeResult&) = default;
};
void write_json(json::Writer& writer, const WriteProbeResult& result);
std::string to_json(const WriteProbeResult& result);

// ---- ExportedPathsFile: the export journal `exported_paths.json`.
struct ExportedPathsFile {
    std::uint32_t version = 1;
    std::vector<std::string> paths;

    friend bool operator==(const ExportedPathsFile&, const ExportedPathsFile&) = default;
};
// Reads the whole file strictly: object (version, paths; duplicates refused;
// unknown keys skipped) or array [version, paths]; every error text ends
// with " at line L column C".
Result<ExportedPathsFile> read_exported_paths_bytes(std::string_view bytes);
void write_json(json::Writer& writer, const ExportedPathsFile& file);
std::string to_json(const ExportedPathsFile& file, json::Style style = json::Style::compact);

// ---- BatchManifest and ManifestEntry: `pravolin_manifest.json`.
struct ManifestEntry {
    std::string original_path;
    std::string original_sha256;
    std::uint64_t original_size_bytes = 0;
    std::string output_path;
    std::string output_sha256;
    std::uint64_t output_size_bytes = 0;
    double compression_ratio = 0.0;  // written by the 64-bit float rule
    bool exif_stripped = false;
    std::string status;  // "success" or "failed"

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};
struct BatchManifest {
    std::string session_id;
    std::string created_at;
    std::string app_version;
    std::vector<ManifestEntry> files;

    friend bool operator==(const BatchManifest&, const BatchManifest&) = default;
};
void write_json(json::Writer& writer, const ManifestEntry& entry);
void write_json(json::Writer& writer, const BatchManifest& manifest);
std::string to_json(const BatchManifest& manifest, json::Style style = json::Style::compact);

}  // namespace prv::model
