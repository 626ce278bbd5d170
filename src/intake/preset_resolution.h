#pragma once
// Turning a request's compression options and the chosen preset's id into
// what every preflight photo is measured against. The box, sizing mode,
// padding colour, enlargement flag and output format all come from the
// options; from the preset only its accepted formats and recommended
// minimum size.
// Thread safety: re-entrant.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imaging/sizing.h"
#include "model/compression.h"

namespace prv::intake {

struct PresetChecks {
    imaging::SizingOptions sizing_options;
    // A copy of the found preset's accepted formats (possibly empty); absent
    // when no preset was found.
    std::optional<std::vector<std::string>> allowed_formats;
    // True only when a preset was found and both its minimums are non-zero.
    bool check_min_size = false;
    std::uint32_t min_width = 0;
    std::uint32_t min_height = 0;

    friend bool operator==(const PresetChecks&, const PresetChecks&) = default;
};

// Nothing when the options lack `maxWidth` or `maxHeight` (0 counts as
// given). Otherwise the sizing options built from the options, and the
// accepted formats and minimum size of the first built-in preset whose id
// equals `preset_id` byte for byte (no case folding, no trimming); an id
// that matches none, or no id, leaves only the sizing options.
std::optional<PresetChecks> resolve_preset(const model::CompressOptions& options,
                                           const std::optional<std::string>& preset_id);

}  // namespace prv::intake
