/*
 * Combines the request's box and sizing choices with the formats and minimum size of the preset it
 * names, giving one set of checks for a whole run.
 */
#include "intake/preset_resolution.h"

#include "intake/presets.h"

namespace prv::intake {

std::optional<PresetChecks> resolve_preset(const model::CompressOptions& options,
                                           const std::optional<std::string>& preset_id) {
    if (!options.maxWidth || !options.maxHeight) return std::nullopt;
    PresetChecks checks;
    checks.sizing_options = imaging::build_sizing_options(
        options.sizingMode, options.cropToFill.value_or(false), *options.maxWidth, *options.maxHeight,
        options.allowEnlarge.value_or(false), options.paddingColor, options.format);
    if (!preset_id) return checks;
    for (const model::Preset& preset : builtin_presets()) {
        if (preset.id != *preset_id) continue;
        checks.allowed_formats = preset.allowedFormats;
        checks.min_width = preset.recommendedMinWidth;
        checks.min_height = preset.recommendedMinHeight;
        // Needs both sides: amazon's 1000 x 1000 turns the check on, while one zero side leaves it
        // off.
        checks.check_min_size = preset.recommendedMinWidth != 0 && preset.recommendedMinHeight != 0;
        break;
    }
    return checks;
}

}  // namespace prv::intake
