/*
 * Converts compression enums, options, results and progress between their C++ and JSON forms.
 * Enums go through token tables indexed by the enum's numeric value, in both directions. Records
 * are read through a table of fields, each with a reader that stores straight into the record
 * being filled, and the first error is returned in place of the record. Results are written and
 * read with the same keys, so a change to one side needs the same change on the other.
 */
#include "model/compression.h"

#include <array>

#include "model/detail/json_helpers.h"
#include "util/text.h"

namespace prv::model {
namespace {

// The order in these tables must follow the numeric values of their enums, since values are cast
// to an index and back. A reordered entry would silently change the meaning of stored or sent
// text.
constexpr std::array<std::string_view, 3> k_delivered_tokens = {"encoded", "unchanged", "metadataStripped"};
constexpr std::array<std::string_view, 4> k_method_tokens = {"lossy", "lossless", "webp_lossy", "webp_lossless"};
// Runs parallel to `k_method_tokens`: index 2 is "webp_lossy" there and "WebpLossy" here.
constexpr std::array<std::string_view, 4> k_method_names = {"Lossy", "Lossless", "WebpLossy", "WebpLossless"};
constexpr std::array<std::string_view, 3> k_format_names = {"Jpeg", "Png", "Webp"};

using detail::assign;

}  // namespace

// The cast is not range-checked, so a new enum value needs its table entry too.
std::string_view token(DeliveredSource value) { return k_delivered_tokens[static_cast<std::size_t>(value)]; }

Result<DeliveredSource> read_delivered_source(const json::Value& value) {
    auto index = json::read_unit_enum(value, k_delivered_tokens);
    // The error is wrapped again because the index and the enum are carried by different result
    // types.
    if (!index) return tl::unexpected<Error>(index.error());
    return static_cast<DeliveredSource>(*index);
}

std::string_view token(CompressionMethod value) { return k_method_tokens[static_cast<std::size_t>(value)]; }
std::string_view display_name(CompressionMethod value) { return k_method_names[static_cast<std::size_t>(value)]; }
std::span<const std::string_view> compression_method_tokens() { return k_method_tokens; }

// Compares byte for byte, so "Lossy" finds nothing although "lossy" does; display names are not
// accepted as tokens.
std::optional<CompressionMethod> compression_method_from_token(std::string_view text) {
    for (std::size_t i = 0; i < k_method_tokens.size(); ++i) {
        if (k_method_tokens[i] == text) return static_cast<CompressionMethod>(i);
    }
    return std::nullopt;
}

Result<CompressionMethod> read_compression_method(const json::Value& value) {
    auto index = json::read_unit_enum(value, k_method_tokens);
    if (!index) return tl::unexpected<Error>(index.error());
    return static_cast<CompressionMethod>(*index);
}

std::string_view display_name(OutputFormat value) { return k_format_names[static_cast<std::size_t>(value)]; }

Result<OutputFormat> parse_output_format(std::string_view extension) {
    // Lower-casing first makes "JPG" and "jpeg" both give `jpeg`. No dot is stripped, so ".PNG"
    // fails with "Unsupported format: .png", the message carrying the lowered text.
    std::string lower = prv::util::to_unicode_lower(extension);
    if (lower == "jpg" || lower == "jpeg") return OutputFormat::jpeg;
    if (lower == "png") return OutputFormat::png;
    if (lower == "webp") return OutputFormat::webp;
    return prv::fail("Unsupported format: " + lower);
}

Result<CompressOptions> read_compress_options(const json::Value& value) {
    CompressOptions out;
    // The returned reader refers to the member of `out` itself, not to the helper's parameter, so
    // it stays valid after the helper returns. `out` must stay in place until the record has been
    // read.
    auto opt_bool = [](std::optional<bool>& field) {
        return [&field](const json::Value& v) { return assign(field, json::read_optional(v, json::read_bool)); };
    };
    auto opt_string = [](std::optional<std::string>& field) {
        return [&field](const json::Value& v) { return assign(field, json::read_optional(v, json::read_string)); };
    };
    // Every key is optional, and a missing one leaves its member at the default of
    // `CompressOptions`. `quality` and `format` use plain readers because their members are not
    // optionals.
    const json::Field fields[] = {
        {"quality", json::Need::optional, [&](const json::Value& v) { return assign(out.quality, json::read_f32(v)); }},
        {"maxWidth", json::Need::optional,
         [&](const json::Value& v) { return assign(out.maxWidth, json::read_optional(v, json::read_u32)); }},
        {"maxHeight", json::Need::optional,
         [&](const json::Value& v) { return assign(out.maxHeight, json::read_optional(v, json::read_u32)); }},
        {"format", json::Need::optional, [&](const json::Value& v) { return assign(out.format, json::read_string(v)); }},
        {"cropToFill", json::Need::optional, opt_bool(out.cropToFill)},
        {"sizingMode", json::Need::optional, opt_string(out.sizingMode)},
        {"paddingColor", json::Need::optional, opt_string(out.paddingColor)},
        {"allowEnlarge", json::Need::optional, opt_bool(out.allowEnlarge)},
        {"preserveQuality", json::Need::optional, opt_bool(out.preserveQuality)},
        {"dpi", json::Need::optional, [&](const json::Value& v) { return assign(out.dpi, json::read_optional(v, json::read_u16)); }},
        {"emitMachineMode", json::Need::optional, opt_bool(out.emitMachineMode)},
        {"formatExplicitlyRequested", json::Need::optional, opt_bool(out.formatExplicitlyRequested)},
    };
    // On failure the partly filled `out` is dropped and the caller gets only the error.
    if (auto r = json::read_record(value, {.name = "CompressOptions"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

void write_json(json::Writer& w, const CompressionResult& r) {
    w.begin_object();
    w.field("originalPath", r.originalPath);
    w.field("compressedPath", r.compressedPath);
    w.field("originalSize", r.originalSize);
    w.field("compressedSize", r.compressedSize);
    w.field("reductionPercent", r.reductionPercent);
    w.field("compressedWidth", r.compressedWidth);
    w.field("compressedHeight", r.compressedHeight);
    w.field("alreadyOptimised", r.alreadyOptimised);
    w.field("runId", r.runId);
    // This key is written whether or not there is an error, unlike in the progress record below.
    w.field("error", r.error);
    w.field("originalSha256", r.originalSha256);
    w.field("geometryChanged", r.geometryChanged);
    w.field("formatChanged", r.formatChanged);
    w.field("preservedOriginal", r.preservedOriginal);
    w.field("largerThanSource", r.largerThanSource);
    // Written as its token, the same text `read_delivered_source` looks up when the result is read
    // back.
    w.field("deliveredSource", token(r.deliveredSource));
    w.end_object();
}

std::string to_json(const CompressionResult& result) { return detail::compact(result); }

std::string to_json(std::span<const CompressionResult> results) { return detail::compact_list(results); }

// Reads the sixteen keys that `write_json` emits for a result. The small helpers each bind one
// member by reference, so the table below pairs each key with its destination and type.
Result<CompressionResult> read_compression_result(const json::Value& value) {
    CompressionResult out;
    auto text = [](std::string& field) {
        return [&field](const json::Value& v) { return assign(field, json::read_string(v)); };
    };
    auto u64 = [](std::uint64_t& field) {
        return [&field](const json::Value& v) { return assign(field, json::read_u64(v)); };
    };
    auto u32 = [](std::uint32_t& field) {
        return [&field](const json::Value& v) { return assign(field, json::read_u32(v)); };
    };
    auto flag = [](bool& field) {
        return [&field](const json::Value& v) { return assign(field, json::read_bool(v)); };
    };
    using json::Need;
    // The six keys from `originalSha256` on may be missing, and their members then keep their
    // defaults. The nine before `error` must be present, or the whole result is refused.
    const json::Field fields[] = {
        {"originalPath", Need::required, text(out.originalPath)},
        {"compressedPath", Need::required, text(out.compressedPath)},
        {"originalSize", Need::required, u64(out.originalSize)},
        {"compressedSize", Need::required, u64(out.compressedSize)},
        {"reductionPercent", Need::required, [&](const json::Value& v) { return assign(out.reductionPercent, json::read_f32(v)); }},
        {"compressedWidth", Need::required, u32(out.compressedWidth)},
        {"compressedHeight", Need::required, u32(out.compressedHeight)},
        {"alreadyOptimised", Need::required, flag(out.alreadyOptimised)},
        {"runId", Need::required, u64(out.runId)},
        {"error", Need::required_in_array,
         [&](const json::Value& v) { return assign(out.error, json::read_optional(v, json::read_string)); }},
        {"originalSha256", Need::optional, text(out.originalSha256)},
        {"geometryChanged", Need::optional, flag(out.geometryChanged)},
        {"formatChanged", Need::optional, flag(out.formatChanged)},
        {"preservedOriginal", Need::optional, flag(out.preservedOriginal)},
        {"largerThanSource", Need::optional, flag(out.largerThanSource)},
        {"deliveredSource", Need::optional, [&](const json::Value& v) { return assign(out.deliveredSource, read_delivered_source(v)); }},
    };
    if (auto r = json::read_record(value, {.name = "CompressionResult"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

void write_json(json::Writer& w, const CompressionProgress& p) {
    w.begin_object();
    w.field("current", p.current);
    // Left out when there is no error, so a reader sees three keys in the normal case and four
    // after a failure, and must test for the key's presence.
    if (p.error) w.field("error", *p.error);
    w.field("started", p.started);
    w.field("total", p.total);
    w.end_object();
}

std::string to_json(const CompressionProgress& progress) { return detail::compact(progress); }

}  // namespace prv::model
