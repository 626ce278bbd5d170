#pragma once
// The output name rule shared by every per-photo encoder: the source's stem,
// with every trailing "_compressed" removed, followed by "_compressed." and
// the output's extension, in the output folder; plus the delivery helpers
// the encoders share (claimed writes, the output folder, the size line).
// Thread safety: any thread. The name functions are pure; the claimed write
// is safe against concurrent writers of the same name (each gets its own).

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "model/compression.h"
#include "util/result.h"

namespace prv::imaging {

// The suffix every encoder output carries after its stem.
inline constexpr std::string_view k_compressed_suffix = "_compressed";

// The stem of `source`'s file name as text: the name up to its last dot; a
// name whose only dot is its first character (".hidden") is its own stem;
// "archive.tar.gz" gives "archive.tar", "notes." gives "notes". Bytes that
// are not valid UTF-8 are replaced with U+FFFD.
// Fails with "Invalid file name (no file stem): " followed by the path when
// the path has no file name (empty, a root, ".", or ending in "..").
Result<std::string> source_stem(const std::filesystem::path& source);

// `stem` with every trailing "_compressed" removed
// ("photo_compressed_compressed" gives "photo").
std::string strip_compressed_suffix(std::string_view stem);

// The output file name for `source`: the stem (see source_stem), trailing
// "_compressed" removed, then "_compressed." and `extension` (given without
// its dot, e.g. "webp"). Fails as source_stem does.
Result<std::string> output_file_name(const std::filesystem::path& source, std::string_view extension);

// `output_folder` joined with output_file_name(source, extension). This is
// the candidate only: nothing is created or reserved. The encoder claims the
// path it actually delivers with runtime's claim_unique_path (create-new,
// next number on a clash), so two photos with the same stem never overwrite
// each other. Fails as source_stem does.
Result<std::filesystem::path> output_path(const std::filesystem::path& source,
                                          const std::filesystem::path& output_folder, std::string_view extension);

// Writes `bytes` to a free name derived from `candidate`: the name is claimed
// with runtime's claim_unique_path (created new, " (n)" added on a clash)
// and then written through the blocking I/O pool. Answers the path written.
// On failure the claimed file is removed again (nothing stray is left) and
// the Error carries the system's text, for the caller to prefix. Must not be
// called on an I/O pool thread.
Result<std::filesystem::path> write_to_claimed_path(const std::filesystem::path& candidate,
                                                    std::span<const std::uint8_t> bytes);

// Creates `folder` with its missing parents. Errors: "Failed to create output
// dir: " followed by the system's text.
Result<void> create_output_folder(const std::filesystem::path& folder);

// The per-photo size line of an encoder, with its line break:
// "[<tag>] original=<o>  compressed=<e>  file=Some(\"<name>\")", the source's
// file name in debug quoting ("None" when the path has none).
std::string size_line(std::string_view tag, std::uint64_t original_size, std::uint64_t encoded_size,
                      const std::filesystem::path& source);

// The saving in percent, in 32-bit floating point: (original - delivered) *
// 100 / original; 0 when that is not above 0 or when original is 0.
float reduction_percent(std::uint64_t original_size, std::uint64_t delivered_size);

// An encoder's answer as far as its source goes: the source's path (bytes
// that are not UTF-8 replaced), its size and the run; nothing delivered yet.
model::CompressionResult source_result(const std::filesystem::path& source, std::uint64_t original_size,
                                       std::uint64_t run_id);

// Records in `result` (whose originalSize is set) the delivery of
// `delivered_size` bytes to `written` under the label `delivered`: the
// path, the size, largerThanSource, reductionPercent, and preservedOriginal
// when the bytes are the source's own (any label but encoded).
void record_delivery(model::CompressionResult& result, const std::filesystem::path& written,
                     std::uint64_t delivered_size, model::DeliveredSource delivered);

// The label of a kept source's bytes: unchanged when `kept` equals
// `source`, else metadata_stripped.
model::DeliveredSource kept_source_label(std::span<const std::uint8_t> kept, std::span<const std::uint8_t> source);

}  // namespace prv::imaging
