#pragma once
// The intake records: photos handed to the compression and preflight
// commands, the inspection verdict and folder scan answer, the preflight
// answer, the built-in preset record, and the local model server's answers.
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

// ---- ImageData: one photo handed to `handle_images`. All three fields are
// required strings; array form in the order data, filename, path.
struct ImageData {
    std::string data;
    std::string filename;
    std::string path;

    friend bool operator==(const ImageData&, const ImageData&) = default;
};
Result<ImageData> read_image_data(const json::Value& value);
Result<std::vector<ImageData>> read_image_data_list(const json::Value& value);

// ---- PreflightImageData: one in-memory photo for `preflight_image_data`;
// array form in the order data, filename, sourceKey.
struct PreflightImageData {
    std::string data;
    std::string filename;
    std::string sourceKey;

    friend bool operator==(const PreflightImageData&, const PreflightImageData&) = default;
};
Result<PreflightImageData> read_preflight_image_data(const json::Value& value);
Result<std::vector<PreflightImageData>> read_preflight_image_data_list(const json::Value& value);

// ---- SupportedFormat: a photo format recognised from content.
enum class SupportedFormat { jpeg = 0, png = 1, webp = 2, avif = 3, bmp = 4, tiff = 5 };
// "jpeg", "png", "webp", "avif", "bmp", "tiff".
std::string_view token(SupportedFormat value);
// "jpg", "png", "webp", "avif", "bmp", "tiff".
std::string_view canonical_extension(SupportedFormat value);

// ---- InspectStatus.
enum class InspectStatus { ready = 0, unsupported = 1, corrupt = 2, unreadable = 3 };
// "ready", "unsupported", "corrupt", "unreadable".
std::string_view token(InspectStatus value);

// ---- InspectResult: the verdict on one candidate file (11 keys in order).
struct InspectResult {
    std::string path;
    std::string originalFilename;
    InspectStatus status = InspectStatus::ready;
    std::optional<SupportedFormat> detectedSupportedFormat;
    std::optional<std::string> canonicalExtension;
    std::string correctedWorkingFilename;
    bool extensionMismatch = false;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::string category;
    std::string reason;

    friend bool operator==(const InspectResult&, const InspectResult&) = default;
};
void write_json(json::Writer& writer, const InspectResult& result);
std::string to_json(const InspectResult& result);

// ---- FolderScanResult: the answer of `scan_image_folder`.
struct FolderScanResult {
    std::vector<InspectResult> files;
    bool truncated = false;
    std::uint64_t entriesVisited = 0;
    std::uint64_t filesVisited = 0;
    std::string category;
    std::string reason;
    std::uint64_t skippedPriorExports = 0;

    friend bool operator==(const FolderScanResult&, const FolderScanResult&) = default;
};
void write_json(json::Writer& writer, const FolderScanResult& result);
std::string to_json(const FolderScanResult& result);

// ---- Preflight answer.
enum class IssueSeverity { warning = 0, cannot_process = 1 };
// "warning", "cannot_process".
std::string_view token(IssueSeverity value);

struct PreflightIssue {
    IssueSeverity severity = IssueSeverity::warning;
    std::string message;

    friend bool operator==(const PreflightIssue&, const PreflightIssue&) = default;
};

struct PreflightItem {
    std::string path;
    std::string fileName;
    std::vector<PreflightIssue> issues;

    friend bool operator==(const PreflightItem&, const PreflightItem&) = default;
};
void write_json(json::Writer& writer, const PreflightIssue& issue);
void write_json(json::Writer& writer, const PreflightItem& item);
// The whole preflight answer: compact array, "[]" when empty.
std::string to_json(std::span<const PreflightItem> items);

// ---- Preset: one built-in marketplace preset (13 keys; no reader). The
// default-constructed record is the default preset.
struct Preset {
    std::string id;
    std::string label;
    std::uint32_t maxWidth = 0;
    std::uint32_t maxHeight = 0;
    std::string format = "jpeg";
    std::uint8_t quality = 82;
    std::uint32_t targetKb = 0;
    std::string renameSuffix;
    std::string sizingMode = "fit";
    std::uint32_t recommendedMinWidth = 0;
    std::uint32_t recommendedMinHeight = 0;
    std::vector<std::string> allowedFormats;
    std::vector<std::string> notes;

    friend bool operator==(const Preset&, const Preset&) = default;
};
void write_json(json::Writer& writer, const Preset& preset);
std::string to_json(const Preset& preset);
std::string to_json(std::span<const Preset> presets);

// ---- The local model server's answers (every other key ignored; all
// fields required).
struct ModelInfo {
    std::string name;
    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};
struct ModelsResponse {
    std::vector<ModelInfo> models;
    friend bool operator==(const ModelsResponse&, const ModelsResponse&) = default;
};
struct OllamaResponse {
    std::string response;
    friend bool operator==(const OllamaResponse&, const OllamaResponse&) = default;
};
Result<ModelInfo> read_model_info(const json::Value& value);
Result<ModelsResponse> read_models_response(const json::Value& value);
Result<OllamaResponse> read_ollama_response(const json::Value& value);
// Strict readers for the server's response bodies (positions in the texts).
Result<ModelsResponse> read_models_response_bytes(std::string_view bytes);
Result<OllamaResponse> read_ollama_response_bytes(std::string_view bytes);

}  // namespace prv::model
