#pragma once
// The compression records: the per-request options from the front end, one
// photo's outcome, the progress payload, and the enumerations that go with
// them (delivered bytes, compression method, output format).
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

// ---- DeliveredSource: which bytes became a result's output file.
enum class DeliveredSource { encoded = 0, unchanged = 1, metadata_stripped = 2 };

// "encoded", "unchanged", "metadataStripped".
std::string_view token(DeliveredSource value);
// The token as a string, or a one-key object {token: null}; exact case.
Result<DeliveredSource> read_delivered_source(const json::Value& value);

// ---- CompressionMethod: the encoder family of a batch.
enum class CompressionMethod { lossy = 0, lossless = 1, webp_lossy = 2, webp_lossless = 3 };

// "lossy", "lossless", "webp_lossy", "webp_lossless".
std::string_view token(CompressionMethod value);
// "Lossy", "Lossless", "WebpLossy", "WebpLossless".
std::string_view display_name(CompressionMethod value);
// Exact token match, or nothing.
std::optional<CompressionMethod> compression_method_from_token(std::string_view text);
// The token as a string, or a one-key object {token: null}.
Result<CompressionMethod> read_compression_method(const json::Value& value);
// The four tokens in value order.
std::span<const std::string_view> compression_method_tokens();

// ---- OutputFormat: the container format of a finished output file.
enum class OutputFormat { jpeg = 0, png = 1, webp = 2 };

// "Jpeg", "Png", "Webp".
std::string_view display_name(OutputFormat value);
// The extension lowercased: "jpg"/"jpeg", "png", "webp"; anything else
// (the empty extension included) fails with "Unsupported format: " and the
// lowercased extension.
Result<OutputFormat> parse_output_format(std::string_view extension);

// ---- CompressOptions: the `options` argument of the compression and
// preflight commands. Read only.
struct CompressOptions {
    float quality = 82.0f;
    std::optional<std::uint32_t> maxWidth;
    std::optional<std::uint32_t> maxHeight;
    std::string format = "webp_lossy";
    std::optional<bool> cropToFill = false;  // a null gives no value
    std::optional<std::string> sizingMode;
    std::optional<std::string> paddingColor;
    std::optional<bool> allowEnlarge;
    std::optional<bool> preserveQuality;
    std::optional<std::uint16_t> dpi;
    std::optional<bool> emitMachineMode = true;  // a null gives no value
    std::optional<bool> formatExplicitlyRequested;

    friend bool operator==(const CompressOptions&, const CompressOptions&) = default;
};

// Object form (unknown keys ignored, missing keys default) or array form (12
// fields in declaration order; shorter arrays default the rest); any other
// kind is refused with "struct CompressOptions".
Result<CompressOptions> read_compress_options(const json::Value& value);

// ---- CompressionResult: one photo's outcome, 16 keys in this order.
struct CompressionResult {
    std::string originalPath;
    std::string compressedPath;
    std::uint64_t originalSize = 0;
    std::uint64_t compressedSize = 0;
    float reductionPercent = 0.0f;
    std::uint32_t compressedWidth = 0;
    std::uint32_t compressedHeight = 0;
    bool alreadyOptimised = false;
    std::uint64_t runId = 0;
    std::optional<std::string> error;
    std::string originalSha256;
    bool geometryChanged = false;
    bool formatChanged = false;
    bool preservedOriginal = false;
    bool largerThanSource = false;
    DeliveredSource deliveredSource = DeliveredSource::encoded;

    friend bool operator==(const CompressionResult&, const CompressionResult&) = default;
};

// Every key always written; `error` null when absent; reductionPercent by
// the 32-bit float rule. Cannot fail.
void write_json(json::Writer& writer, const CompressionResult& result);
// Compact JSON of one result, and of a list ("[]" when empty).
std::string to_json(const CompressionResult& result);
std::string to_json(std::span<const CompressionResult> results);
// The first nine keys are required (the first missing one is named); the
// array form needs the first ten elements and takes at most 16.
Result<CompressionResult> read_compression_result(const json::Value& value);

// ---- CompressionProgress: the "compression_progress" payload.
struct CompressionProgress {
    std::uint64_t current = 0;
    std::uint64_t started = 0;
    std::uint64_t total = 0;
    std::optional<std::string> error;  // written only when present

    friend bool operator==(const CompressionProgress&, const CompressionProgress&) = default;
};

// A generic event object, so keys in ascending order:
// {"current":…[,"error":…],"started":…,"total":…}.
void write_json(json::Writer& writer, const CompressionProgress& progress);
std::string to_json(const CompressionProgress& progress);

}  // namespace prv::model
