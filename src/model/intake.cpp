/*
 * Turns request and model-server JSON into records, and turns inspection, folder scan, preflight
 * and preset records into JSON. A reader fills a local record through a table of fields whose
 * callbacks write into it, hands the table to json::read_record, and returns the record only if
 * that succeeds, so a caller never receives a half-filled one. The writers append to a Writer the
 * caller supplies, emit keys in the order of their calls and nest by calling the overload for the
 * inner type. The to_json functions run them on a fresh Writer, and no mutable state outlives a
 * call.
 */
#include "model/intake.h"

#include <array>

#include "model/detail/json_helpers.h"

namespace prv::model {
namespace {

// The token tables are indexed by the enum's numeric value, so their order must follow the
// enumerators: SupportedFormat::tiff is 5 and picks the sixth entry. A new enumerator needs a new
// entry and a larger array size.
constexpr std::array<std::string_view, 6> k_format_tokens = {"jpeg", "png", "webp", "avif", "bmp", "tiff"};
// Differs from the token table in its first entry: SupportedFormat::jpeg has the token "jpeg" but
// the extension "jpg".
constexpr std::array<std::string_view, 6> k_canonical_extensions = {"jpg", "png", "webp", "avif", "bmp", "tiff"};
constexpr std::array<std::string_view, 4> k_status_tokens = {"ready", "unsupported", "corrupt", "unreadable"};
constexpr std::array<std::string_view, 2> k_severity_tokens = {"warning", "cannot_process"};

using detail::assign;
using detail::compact;
using detail::compact_list;

// Builds the read callback of a plain string field. It holds a reference, so the field must
// outlive the callback; the readers below ensure this by declaring the record before the table and
// using both within one call. A refused value leaves the field as it was and returns the error.
auto text_field(std::string& field) {
    return [&field](const json::Value& v) { return assign(field, json::read_string(v)); };
}

}  // namespace

Result<ImageData> read_image_data(const json::Value& value) {
    ImageData out;
    // Keep these entries in step with the positions of the array form: the second element is the
    // filename, the third the path.
    const json::Field fields[] = {
        {"data", json::Need::required, text_field(out.data)},
        {"filename", json::Need::required, text_field(out.filename)},
        {"path", json::Need::required, text_field(out.path)},
    };
    // Only the error is carried over, because the outcome of read_record has a different value
    // type from this function's result.
    if (auto r = json::read_record(value, {.name = "ImageData"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

// Passes the single-record reader as the element reader, so a photo in a list meets the same
// required-field rules as one read alone.
Result<std::vector<ImageData>> read_image_data_list(const json::Value& value) {
    return json::read_sequence(value, read_image_data);
}

// Has the shape of ImageData except for the third key: a record carrying "path" instead of
// "sourceKey" lacks a required field.
Result<PreflightImageData> read_preflight_image_data(const json::Value& value) {
    PreflightImageData out;
    const json::Field fields[] = {
        {"data", json::Need::required, text_field(out.data)},
        {"filename", json::Need::required, text_field(out.filename)},
        {"sourceKey", json::Need::required, text_field(out.sourceKey)},
    };
    if (auto r = json::read_record(value, {.name = "PreflightImageData"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

Result<std::vector<PreflightImageData>> read_preflight_image_data_list(const json::Value& value) {
    return json::read_sequence(value, read_preflight_image_data);
}

// These lookups make no range check, so the value must be a declared enumerator. The views point
// at string literals and stay valid for the whole run of the program.
std::string_view token(SupportedFormat value) { return k_format_tokens[static_cast<std::size_t>(value)]; }
std::string_view canonical_extension(SupportedFormat value) { return k_canonical_extensions[static_cast<std::size_t>(value)]; }
std::string_view token(InspectStatus value) { return k_status_tokens[static_cast<std::size_t>(value)]; }
std::string_view token(IssueSeverity value) { return k_severity_tokens[static_cast<std::size_t>(value)]; }

void write_json(json::Writer& w, const InspectResult& r) {
    w.begin_object();
    w.field("path", r.path);
    w.field("originalFilename", r.originalFilename);
    w.field("status", token(r.status));
    // Written by hand because the enum has to become its token first. Each branch supplies exactly
    // one value for the key, so an unrecognised format gives null rather than a dropped key. The
    // canonicalExtension below is the stored value and is not derived from this format here.
    w.key("detectedSupportedFormat");
    if (r.detectedSupportedFormat) {
        w.string(token(*r.detectedSupportedFormat));
    } else {
        w.null();
    }
    w.field("canonicalExtension", r.canonicalExtension);
    w.field("correctedWorkingFilename", r.correctedWorkingFilename);
    w.field("extensionMismatch", r.extensionMismatch);
    w.field("width", r.width);
    w.field("height", r.height);
    w.field("category", r.category);
    w.field("reason", r.reason);
    w.end_object();
}

std::string to_json(const InspectResult& result) { return compact(result); }

void write_json(json::Writer& w, const FolderScanResult& r) {
    w.begin_object();
    w.key("files").begin_array();
    // Each file goes through the InspectResult overload as a complete object. With no files the
    // array is still opened and closed, giving "files":[]. The counters that follow are written as
    // stored and are not compared with the length of this list.
    for (const auto& f : r.files) write_json(w, f);
    w.end_array();
    w.field("truncated", r.truncated);
    w.field("entriesVisited", r.entriesVisited);
    w.field("filesVisited", r.filesVisited);
    w.field("category", r.category);
    w.field("reason", r.reason);
    w.field("skippedPriorExports", r.skippedPriorExports);
    w.end_object();
}

std::string to_json(const FolderScanResult& result) { return compact(result); }

void write_json(json::Writer& w, const PreflightIssue& issue) {
    w.begin_object();
    w.field("severity", token(issue.severity));
    w.field("message", issue.message);
    w.end_object();
}

void write_json(json::Writer& w, const PreflightItem& item) {
    w.begin_object();
    w.field("path", item.path);
    w.field("fileName", item.fileName);
    // An item without issues still carries "issues":[], so the key can be read without a presence
    // test.
    w.key("issues").begin_array();
    for (const auto& issue : item.issues) write_json(w, issue);
    w.end_array();
    w.end_object();
}

// The template in json_helpers.h finds the right write_json by argument-dependent lookup, so the
// overload has to stay in the namespace of the record type.
std::string to_json(std::span<const PreflightItem> items) { return compact_list(items); }

// No key is conditional: zero sizes and empty lists are written too. A default-constructed preset
// therefore shows maxWidth 0, quality 82 and sizingMode "fit".
void write_json(json::Writer& w, const Preset& p) {
    w.begin_object();
    w.field("id", p.id);
    w.field("label", p.label);
    w.field("maxWidth", p.maxWidth);
    w.field("maxHeight", p.maxHeight);
    w.field("format", p.format);
    w.field("quality", p.quality);
    w.field("targetKb", p.targetKb);
    w.field("renameSuffix", p.renameSuffix);
    w.field("sizingMode", p.sizingMode);
    w.field("recommendedMinWidth", p.recommendedMinWidth);
    w.field("recommendedMinHeight", p.recommendedMinHeight);
    w.field("allowedFormats", p.allowedFormats);
    w.field("notes", p.notes);
    w.end_object();
}

std::string to_json(const Preset& preset) { return compact(preset); }
std::string to_json(std::span<const Preset> presets) { return compact_list(presets); }

Result<ModelInfo> read_model_info(const json::Value& value) {
    ModelInfo out;
    const json::Field fields[] = {{"name", json::Need::required, text_field(out.name)}};
    if (auto r = json::read_record(value, {.name = "ModelInfo"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

Result<ModelsResponse> read_models_response(const json::Value& value) {
    ModelsResponse out;
    // A nested read: the callback gives the array to read_sequence with read_model_info for the
    // entries, so {"models":[{"name":"a"},{"name":"b"}]} yields two records. If the sequence is
    // refused, its error fails the whole response instead of leaving a shortened list.
    const json::Field fields[] = {
        {"models", json::Need::required,
         [&](const json::Value& v) { return assign(out.models, json::read_sequence(v, read_model_info)); }},
    };
    if (auto r = json::read_record(value, {.name = "ModelsResponse"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

Result<OllamaResponse> read_ollama_response(const json::Value& value) {
    OllamaResponse out;
    const json::Field fields[] = {{"response", json::Need::required, text_field(out.response)}};
    if (auto r = json::read_record(value, {.name = "OllamaResponse"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

// Forwards to the value reader, so a raw body and an already parsed value obey the same field
// rules. The result owns its strings and does not depend on the bytes after the call.
Result<ModelsResponse> read_models_response_bytes(std::string_view bytes) {
    return json::read_document(bytes, [](const json::Value& v) { return read_models_response(v); });
}

Result<OllamaResponse> read_ollama_response_bytes(std::string_view bytes) {
    return json::read_document(bytes, [](const json::Value& v) { return read_ollama_response(v); });
}

}  // namespace prv::model
