/*
 * Renders the saving records as JSON and reads the export journal back. Each writer appends one
 * object to the caller's Writer, and composite records call the overloads of their parts, so an
 * ExportReport descends through its outcomes into a SaveResult or SaveError. The to_json functions
 * own the Writer for a whole text; those for the journal and the manifest let the caller choose
 * the style. The journal alone has a reader here, and absent keys keep the defaults of its record.
 */
#include "model/saving.h"

#include <array>

#include "model/detail/json_helpers.h"

namespace prv::model {
namespace {

// Order must follow SaveErrorKind, whose value is the index: cloud_placeholder is 9 and picks the
// tenth entry. Because the size is spelled out, leaving out a string would still compile, shift
// the later tokens and end the table with an empty view.
constexpr std::array<std::string_view, 11> k_kind_tokens = {
    "permission_denied", "disk_full",          "folder_missing",  "path_too_long",     "source_missing", "integrity_failed",
    "unsupported_format", "symlink_refused", "staging_refused", "cloud_placeholder", "unknown"};
// Indexed by ProbeCategory in the same way, from writable at 0 to delete_failed at 7.
constexpr std::array<std::string_view, 8> k_probe_tokens = {"writable",     "invalid_path", "path_is_file", "create_failed",
                                                            "write_failed", "flush_failed", "sync_failed",  "delete_failed"};

using detail::assign;
using detail::compact;
using detail::compact_list;

}  // namespace

void write_json(json::Writer& w, const SaveResult& r) {
    w.begin_object();
    w.field("requestedPath", r.requestedPath);
    w.field("finalPath", r.finalPath);
    w.field("renamed", r.renamed);
    // Only an unset optional drops the key; a warning that is present but empty is still written.
    if (r.verificationWarning) w.field("verificationWarning", *r.verificationWarning);
    w.end_object();
}

std::string to_json(const SaveResult& result) { return compact(result); }

std::string_view token(SaveErrorKind value) { return k_kind_tokens[static_cast<std::size_t>(value)]; }

void write_json(json::Writer& w, const SaveError& e) {
    w.begin_object();
    w.field("kind", token(e.kind));
    w.field("message", e.message);
    w.end_object();
}

std::string to_json(const SaveError& error) { return compact(error); }

// The two tests are independent, so the rule that one of the two parts is present must be kept by
// whoever fills the record. With neither set, the object holds compressedPath alone.
void write_json(json::Writer& w, const SaveOutcome& o) {
    w.begin_object();
    w.field("compressedPath", o.compressedPath);
    if (o.saveResult) {
        // The nested writer supplies the value for this key, so the two calls must stay together
        // in one branch.
        w.key("saveResult");
        write_json(w, *o.saveResult);
    }
    if (o.saveError) {
        w.key("saveError");
        write_json(w, *o.saveError);
    }
    w.end_object();
}

void write_json(json::Writer& w, const ExportReport& r) {
    w.begin_object();
    w.key("outcomes").begin_array();
    for (const auto& o : r.outcomes) write_json(w, o);
    w.end_array();
    w.field("cleanupWarning", r.cleanupWarning);
    w.end_object();
}

std::string to_json(const ExportReport& report) { return compact(report); }

void write_json(json::Writer& w, const SaveLocation& l) {
    w.begin_object();
    w.field("label", l.label);
    w.field("path", l.path);
    w.field("writable", l.writable);
    w.field("recommended", l.recommended);
    w.end_object();
}

std::string to_json(std::span<const SaveLocation> locations) { return compact_list(locations); }

std::string_view token(ProbeCategory value) { return k_probe_tokens[static_cast<std::size_t>(value)]; }

// Both members are written as stored, without deriving one from the other. A default record gives
// {"writable":false,"category":"invalid_path"}.
void write_json(json::Writer& w, const WriteProbeResult& r) {
    w.begin_object();
    w.field("writable", r.writable);
    w.field("category", token(r.category));
    w.end_object();
}

std::string to_json(const WriteProbeResult& result) { return compact(result); }

Result<ExportedPathsFile> read_exported_paths_bytes(std::string_view bytes) {
    // The return type is spelled out because the body returns both an error wrapper and a record,
    // from which a lambda cannot deduce one type.
    return json::read_document(bytes, [](const json::Value& value) -> Result<ExportedPathsFile> {
        ExportedPathsFile out;
        // Both keys are optional, so {} reads as version 1 with no paths. The version is stored
        // but not compared with any expected number here, so a caller that cares has to look at
        // it.
        const json::Field fields[] = {
            {"version", json::Need::optional, [&](const json::Value& v) { return assign(out.version, json::read_u32(v)); }},
            {"paths", json::Need::optional, [&](const json::Value& v) { return assign(out.paths, json::read_string_list(v)); }},
        };
        if (auto r = json::read_record(value, {.name = "ExportedPathsFile"}, fields); !r) return tl::unexpected<Error>(r.error());
        return out;
    });
}

void write_json(json::Writer& w, const ExportedPathsFile& f) {
    w.begin_object();
    w.field("version", f.version);
    w.field("paths", f.paths);
    w.end_object();
}

// Builds its own Writer because the shared compact helper offers no choice of style.
std::string to_json(const ExportedPathsFile& file, json::Style style) {
    json::Writer w(style);
    write_json(w, file);
    return w.take();
}

void write_json(json::Writer& w, const ManifestEntry& e) {
    w.begin_object();
    w.field("original_path", e.original_path);
    w.field("original_sha256", e.original_sha256);
    w.field("original_size_bytes", e.original_size_bytes);
    w.field("output_path", e.output_path);
    w.field("output_sha256", e.output_sha256);
    w.field("output_size_bytes", e.output_size_bytes);
    // Written as stored, not computed from the two sizes above, so whoever fills the entry must
    // keep the three consistent.
    w.field("compression_ratio", e.compression_ratio);
    w.field("exif_stripped", e.exif_stripped);
    w.field("status", e.status);
    w.end_object();
}

void write_json(json::Writer& w, const BatchManifest& m) {
    w.begin_object();
    w.field("session_id", m.session_id);
    w.field("created_at", m.created_at);
    w.field("app_version", m.app_version);
    // A manifest without entries still gets "files":[].
    w.key("files").begin_array();
    for (const auto& e : m.files) write_json(w, e);
    w.end_array();
    w.end_object();
}

std::string to_json(const BatchManifest& manifest, json::Style style) {
    json::Writer w(style);
    write_json(w, manifest);
    return w.take();
}

}  // namespace prv::model
