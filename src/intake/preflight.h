#pragma once
// The preflight before a compression run: which of the chosen photos would
// be refused, or come out differently from what the user expects, under the
// options and preset about to be used. Photos on disk are given as paths,
// photos the web view holds as base64 data URLs. A photo without findings is
// left out of the answer; nothing is written.
// Thread safety: re-entrant; calls share no state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "intake/preset_resolution.h"
#include "model/compression.h"
#include "model/intake.h"

namespace prv::intake {

// An item holding one cannot_process issue with `message`.
model::PreflightItem make_preflight_rejection(std::string_view path, std::string_view file_name,
                                              std::string_view message);

// The findings for photos on disk, in input order: each path's per-item
// check (a refusal carries the check's reason), then the photo's header size
// and alpha against the preset. Empty at once, without opening anything,
// when the options lack a complete box.
std::vector<model::PreflightItem> preflight_images_job(const std::vector<std::string>& paths,
                                                       const model::CompressOptions& options,
                                                       const std::optional<std::string>& preset_id);

// The same for in-memory photos; each item's path is the photo's sourceKey
// and its file name the photo's filename.
std::vector<model::PreflightItem> preflight_image_data_job(const std::vector<model::PreflightImageData>& images,
                                                           const model::CompressOptions& options,
                                                           const std::optional<std::string>& preset_id);

// One in-memory photo: the data URL's form ("data:", an optional media type,
// ";base64,", canonical standard Base64), its size (at most 279,620,268
// Base64 characters and 209,715,200 bytes, at most 134,217,728 pixels), its
// format from the content, its header; then the preset checks. Nothing when
// there is no finding.
std::optional<model::PreflightItem> preflight_image_bytes(const model::PreflightImageData& image,
                                                          const PresetChecks& checks,
                                                          const model::CompressOptions& options);

// The alpha test of a photo on disk: the decoder its extension names reads
// its header and answers whether the colour type carries alpha. Any failure
// (no such decoder, the file cannot be read, the header is refused) counts
// as no alpha. No pixels are decoded.
bool file_has_alpha(std::string_view path);

}  // namespace prv::intake
