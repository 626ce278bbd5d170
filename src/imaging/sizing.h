#pragma once
// Bringing photos to a marketplace's box: the sizing options of a request or
// preset, fit / crop / pad with our Lanczos3 resampler, the preflight checks
// against a preset, the in-place resize of a working copy, and the plain
// fit-in-box resize the encoders use.
// Thread safety: stateless; resize_working_file writes only the file it is
// given, so one working copy must be handled by one caller at a time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/decode.h"
#include "imaging/image.h"
#include "imaging/sized_picture.h"
#include "model/intake.h"
#include "util/result.h"

namespace prv::imaging {

enum class SizingMode : std::uint8_t { fit, crop, pad };

struct PaddingColor {
    enum class Kind : std::uint8_t { white, transparent, rgb };
    Kind kind = Kind::white;
    std::uint8_t r = 255, g = 255, b = 255;  // meaningful for rgb

    static PaddingColor white() { return {}; }
    static PaddingColor transparent() { return {Kind::transparent, 0, 0, 0}; }
    static PaddingColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return {Kind::rgb, r, g, b}; }
    friend bool operator==(const PaddingColor&, const PaddingColor&) = default;
};

struct SizingOptions {
    std::uint32_t max_width = 0;
    std::uint32_t max_height = 0;
    PaddingColor padding;
    SizingMode mode = SizingMode::fit;
    bool allow_enlarge = false;
    bool keeps_transparency = false;  // the output format can carry alpha
    friend bool operator==(const SizingOptions&, const SizingOptions&) = default;
};

// "transparent", "white", "#rgb" or "#rrggbb" (the "#" optional; white space
// trimmed; letters in any case); anything else, or no text, is white.
PaddingColor parse_padding_color(std::optional<std::string_view> text);

// Options from a request's or preset's fields. `sizing_mode` "fit", "pad" or
// "crop" (exact) wins; otherwise crop when `crop_to_fill`, else fit.
// keeps_transparency is true for "png", "webp", "webp_lossy", "webp_lossless".
SizingOptions build_sizing_options(std::optional<std::string_view> sizing_mode, bool crop_to_fill,
                                   std::uint32_t max_width, std::uint32_t max_height, bool allow_enlarge,
                                   std::optional<std::string_view> padding_color, std::string_view output_format);

// The photo brought to the box by the options' mode: a new image, nullopt when
// the photo is left as it is, or an error text ("The size W x H isn't
// valid. ..." for a zero box side, "This image is too small to create W x H
// without enlarging it." for crop). Fit keeps the colour type; crop and pad
// answer 8-bit RGBA of exactly the box size (crop resamples only the box's
// window of the enlarged or reduced photo). A result beyond 32,768 pixels a
// side or 100,000,000 pixels is refused with "The resized image would be
// W x H, which exceeds the ..." before anything is allocated.
Result<std::optional<Image>> apply_sizing(const Image& photo, const SizingOptions& options);

// apply_sizing for a decoded photo whose image may hold it reduced
// (decode_source_toward with sizing_target): every size, window and error is
// computed from its full_size, exactly as for the whole photo, and only the
// resample reads the reduced pixels (over the photo's span). When fit or pad
// resamples and `spare_thread` (if given) grants an idle thread, the
// resample runs in two bands of rows (resize_lanczos3_in_bands); the pixels
// are the same.
Result<std::optional<Image>> apply_sizing(const DecodedPhoto& photo, const SizingOptions& options,
                                          const std::function<bool()>& spare_thread = {});

// The size apply_sizing resamples a photo of `photo` size to (crop: the whole
// enlarged or reduced photo its window is cut from); nullopt when it
// resamples nothing or refuses the photo.
std::optional<Dimensions> sizing_resample_size(Dimensions photo, const SizingOptions& options);

// sizing_resample_size as a decoder's resample target.
ResampleTarget sizing_target(const SizingOptions& options);

// The size resize_to_fit_box gives a photo of `photo` size (the photo's own
// size when it keeps it).
Dimensions fit_box_size(Dimensions photo, std::uint32_t box_width, std::uint32_t box_height);

// The photo scaled by min(box_width / width, box_height / height) to exact
// rounded sizes (at least 1), keeping its colour type; a copy when the size
// does not change. Not capped at 1: callers call it for photos larger than
// the box.
Image resize_to_fit_box(const Image& photo, std::uint32_t box_width, std::uint32_t box_height);

// The preflight issues of a photo against a preset, in order: zero box, zero
// photo size, refused format, crop too small / pad transparency, transparent
// areas, below the recommended minimum. `has_transparency`: pass whether any
// pixel is not fully opaque when the pixels are known; callers that only have
// the header pass whether the colour type carries alpha.
std::vector<model::PreflightIssue> check_against_preset(std::uint32_t width, std::uint32_t height,
                                                        const SizingOptions& options, std::string_view output_format,
                                                        bool has_transparency,
                                                        std::span<const std::string> accepted_formats,
                                                        std::optional<Dimensions> recommended_minimum);

// Reads the working copy at `path` (import limits), decodes it upright,
// applies the options and, unless nothing changed, replaces the file with the
// sized photo as PNG (fast level, adaptive filters). The PNG is written to a
// temporary file beside it and renamed over it, so a failure leaves the copy
// as it was. Answers true when rewritten, false when unchanged. Errors:
// "Could not read image for resizing: ...", "Could not decode image for
// resizing: ...", apply_sizing's texts, "Could not write resized image: ...".
Result<bool> resize_working_file(const std::filesystem::path& path, const SizingOptions& options);

// resize_working_file in its two halves, for a caller that may keep the
// sized picture instead of writing it. The first reads, decodes and sizes
// the working copy, with the errors above: nullopt when the photo is left
// unchanged, otherwise the sized picture with the profile its PNG will
// carry (working_png_profile) and no stamp. `spare_thread` as for
// apply_sizing.
Result<std::optional<SizedPicture>> size_working_copy(const std::filesystem::path& path, const SizingOptions& options,
                                                      const std::function<bool()>& spare_thread = {});

// The second writes the picture over the working copy as
// resize_working_file does and stamps it, so that an encoder may take it
// instead of decoding the file. When its pixels are not what decoding the
// file gives back (float samples, written as 16 bits), or the file cannot
// be stamped, its image is emptied: it is never offered in the file's
// place. Error: "Could not write resized image: ..." (the copy is left as
// it was).
Result<void> write_working_copy(const std::filesystem::path& path, SizedPicture& picture);

}  // namespace prv::imaging
