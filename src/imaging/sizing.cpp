/*
 * Fits, crops or pads a photo to a box of pixels, tells the decoder beforehand which size the
 * resample will make, and rewrites working copies as resized PNGs. build_sizing_options gathers
 * the settings and apply_sizing runs the mode they select; an empty optional from it means the
 * photo needs no change. sizing_resample_size repeats the same size arithmetic before any pixels
 * exist, so the two must stay in step. For files, size_working_copy comes first, then
 * write_working_copy, which replaces the file and only afterwards stamps the picture.
 */
#include "imaging/sizing.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>

#include "imaging/icc_profile.h"
#include "imaging/png/png_writer.h"
#include "imaging/resample.h"
#include "imaging/source.h"
#include "platform/file_ops.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "util/uuid.h"

namespace prv::imaging {

namespace {

constexpr std::uint32_t k_u32_max = std::numeric_limits<std::uint32_t>::max();

// Knows lower-case digits only, because parse_padding_color lowers its text first; -1 marks
// anything else.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Rounds half away from zero and saturates into 0..u32 max.
std::uint64_t round_saturating(double v) {
    // Written as a negated comparison so that NaN gives 0 too, along with zero and negative
    // values.
    if (!(v > 0.0)) return 0;
    const double r = std::round(v);
    // Tested before the cast, since converting a double that the integer type cannot hold is
    // undefined.
    if (r >= static_cast<double>(k_u32_max)) return k_u32_max;
    return static_cast<std::uint64_t>(r);
}

// Like round_saturating but rounding up, so that a crop frame never falls short of the scaled
// photo: 500.5 gives 501.
std::uint64_t ceil_saturating(double v) {
    if (!(v > 0.0)) return 0;
    const double r = std::ceil(v);
    if (r >= static_cast<double>(k_u32_max)) return k_u32_max;
    return static_cast<std::uint64_t>(r);
}

std::string size_text(std::uint64_t w, std::uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

std::string invalid_box_text(std::uint32_t bw, std::uint32_t bh) {
    return "The size " + size_text(bw, bh) + " isn't valid. Use whole numbers of pixels greater than zero.";
}

std::string too_small_text(std::uint32_t bw, std::uint32_t bh) {
    return "This image is too small to create " + size_text(bw, bh) + " without enlarging it.";
}

// Sized results obey the decoder's limits, so a large box cannot make us
// allocate what no decoded photo could occupy.
Result<void> check_result_size(std::uint64_t w, std::uint64_t h) {
    // The side limit is tested first, so an overlong strip is reported by its side even when its
    // area is small.
    if (w > k_max_side || h > k_max_side) {
        return fail("The resized image would be " + size_text(w, h) + ", which exceeds the " +
                    std::to_string(k_max_side) + " pixel limit.");
    }
    // Callers pass sides of at most u32 max, so the product fits in 64 bits.
    if (w * h > k_max_pixels) {
        return fail("The resized image would be " + size_text(w, h) + ", which exceeds the " +
                    std::to_string(k_max_pixels / 1'000'000) + " million pixel limit.");
    }
    return {};
}

struct FitSize {
    std::uint32_t w, h;
};

// The largest size with the photo's proportions inside the box. 4000 x 3000 in a 1000 x 1000 box
// takes the smaller ratio, 0.25, and gives 1000 x 750. The box and the photo must have no zero
// side.
FitSize fit_size(std::uint32_t w, std::uint32_t h, std::uint32_t bw, std::uint32_t bh, bool allow_enlarge) {
    double s = std::min(static_cast<double>(bw) / w, static_cast<double>(bh) / h);
    // With the scale capped at exactly 1, a photo already inside the box gets its own size back,
    // which callers compare against to see that no resampling is needed.
    if (!allow_enlarge) s = std::min(s, 1.0);
    std::uint64_t nw = round_saturating(w * s);
    std::uint64_t nh = round_saturating(h * s);
    // A very thin photo can round to nothing: 10000 x 10 in a 100 x 100 box scales by 0.01, and
    // the height 0.1 becomes 0, then 1. The upper bound keeps the result inside the box, which pad
    // relies on when it subtracts.
    nw = nw == 0 ? 1 : std::min<std::uint64_t>(nw, bw);
    nh = nh == 0 ? 1 : std::min<std::uint64_t>(nh, bh);
    return {static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh)};
}

// Matches exact lower-case names; any other spelling counts as a format without transparency.
bool is_alpha_format(std::string_view format) {
    return format == "png" || format == "webp" || format == "webp_lossy" || format == "webp_lossless";
}

// The image as 8-bit RGBA, taken over without a copy when it already is.
Image into_rgba8(Image image) {
    if (image.channels() == 4 && image.sample_type() == SampleType::u8) return image;
    return to_rgba8(image);
}

// Source-over on non-premultiplied values. The tiny bias before truncation
// keeps exact copies exact where floating-point division lands a hair under
// a whole number (255 * (v / 255) for example).
void composite_pixel(const std::uint8_t* s, std::uint8_t* d) {
    // An opaque source pixel hides whatever lies below, so it is copied without any rounding.
    if (s[3] == 255) {
        std::copy_n(s, 4, d);
        return;
    }
    // Leaving here also keeps the division below sound: from this point the source alpha is above
    // zero, and so is the combined alpha.
    if (s[3] == 0) return;
    constexpr double k_bias = 1e-9;
    const double as = s[3] / 255.0;
    const double ab = d[3] / 255.0;
    const double a = as + ab - as * ab;
    for (int c = 0; c < 3; ++c) {
        const double cs = s[c] / 255.0, cb = d[c] / 255.0;
        // Colours are weighted by their alphas, then divided by the combined alpha to undo the
        // weighting. Black at alpha 128 over opaque white gives 1 - 128/255, which is stored as
        // 127; over a fully transparent pixel the source colour comes back unchanged.
        const double v = (cs * as + cb * ab * (1.0 - as)) / a;
        d[c] = static_cast<std::uint8_t>(std::min(255.0, v * 255.0 + k_bias));
    }
    d[3] = static_cast<std::uint8_t>(std::min(255.0, a * 255.0 + k_bias));
}

// The whole photo resampled, in two bands of rows when `spare_thread`
// grants an idle thread (the pixels are the same either way).
Image resampled(const Image& photo, std::uint32_t width, std::uint32_t height, PhotoSpan span,
                const std::function<bool()>& spare_thread) {
    // An empty function is tested first because calling one throws. The grant is asked for only
    // here, once a resample is certain, so photos that need none claim no thread. One helper plus
    // the calling thread makes the two bands.
    if (spare_thread && spare_thread()) return resize_lanczos3_in_bands(photo, width, height, span, 1);
    return resize_lanczos3(photo, width, height, span);
}

// The sizing modes below compute every size from `full` (the photo's own
// size) and resample `photo`, which holds it whole or reduced over `span`.
Result<std::optional<Image>> fit(const Image& photo, Dimensions full, PhotoSpan span, const SizingOptions& o,
                                 const std::function<bool()>& spare_thread) {
    const FitSize n = fit_size(full.width, full.height, o.max_width, o.max_height, o.allow_enlarge);
    // Compared with the photo's full size and not the decoded image's, which may be a reduced
    // version.
    if (n.w == full.width && n.h == full.height) return std::optional<Image>();
    if (auto ok = check_result_size(n.w, n.h); !ok) return fail(ok.error());
    return std::optional<Image>(resampled(photo, n.w, n.h, span, spare_thread));
}

// The size crop resamples the whole photo to before its window is cut.
struct CropFrame {
    std::uint64_t rw, rh;
};

// Scales by the larger ratio so that the frame covers the box on both sides. 1001 x 500 for a 250
// x 250 box scales by 0.5 to 500.5 x 250, hence a frame of 501 x 250.
CropFrame crop_frame(Dimensions full, const SizingOptions& o) {
    const double s = std::max(static_cast<double>(o.max_width) / full.width, static_cast<double>(o.max_height) / full.height);
    // Never letting the frame go below the box means that crop can subtract the box from it
    // without wrapping around.
    return {std::max<std::uint64_t>(ceil_saturating(full.width * s), o.max_width),
            std::max<std::uint64_t>(ceil_saturating(full.height * s), o.max_height)};
}

// True when covering the box needs a scale above 1 that the options forbid. One short side is
// enough: 2000 x 400 for a 500 x 500 box needs 1.25.
bool crop_needs_enlarging(Dimensions full, const SizingOptions& o) {
    const double s = std::max(static_cast<double>(o.max_width) / full.width, static_cast<double>(o.max_height) / full.height);
    return s > 1.0 && !o.allow_enlarge;
}

// Cuts the centred box out of the scaled photo. Unlike fit, which keeps the photo's sample type
// and channels, the result is 8-bit RGBA.
Result<std::optional<Image>> crop(const Image& photo, Dimensions full, PhotoSpan span, const SizingOptions& o) {
    const std::uint32_t w = full.width, h = full.height, bw = o.max_width, bh = o.max_height;
    if (crop_needs_enlarging(full, o)) return fail(too_small_text(bw, bh));
    if (w == bw && h == bh) return std::optional<Image>();
    const auto [rw, rh] = crop_frame(full, o);
    // Only the box is held to the limits, since the frame around it is never allocated.
    if (auto ok = check_result_size(bw, bh); !ok) return fail(ok.error());
    // Centres the window, with an odd spare pixel cut from the far side: a frame 501 wide and a
    // box of 250 leave 251, so 125 columns go on the left and 126 on the right.
    const std::uint64_t x0 = std::min<std::uint64_t>((rw - bw) / 2, rw);
    const std::uint64_t y0 = std::min<std::uint64_t>((rh - bh) / 2, rh);
    // As the frame is at least the box, these come out as the full box size.
    const auto ww = static_cast<std::uint32_t>(std::min<std::uint64_t>(rw - x0, bw));
    const auto wh = static_cast<std::uint32_t>(std::min<std::uint64_t>(rh - y0, bh));
    // Only the window is resampled: an enlarged panorama's full resample can
    // be far larger than any photo, while the window is the box.
    Image window = resize_lanczos3_window(photo, static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh),
                                          static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), ww, wh, span);
    return std::optional<Image>(into_rgba8(std::move(window)));
}

// Places the fitted photo in the middle of a box-sized 8-bit RGBA canvas filled with the padding
// colour. Transparent parts of the photo are blended with that fill.
Result<std::optional<Image>> pad(const Image& photo, Dimensions full, PhotoSpan span, const SizingOptions& o,
                                 const std::function<bool()>& spare_thread) {
    const std::uint32_t w = full.width, h = full.height, bw = o.max_width, bh = o.max_height;
    const FitSize n = fit_size(w, h, bw, bh, o.allow_enlarge);
    PaddingColor colour = o.padding;
    // Settled before the fill is chosen, so a format without transparency gets white and not
    // transparent black.
    if (colour.kind == PaddingColor::Kind::transparent && !o.keeps_transparency) colour = PaddingColor::white();
    std::uint8_t fill[4] = {255, 255, 255, 255};
    if (colour.kind == PaddingColor::Kind::transparent) {
        std::fill_n(fill, 4, std::uint8_t{0});
    } else if (colour.kind == PaddingColor::Kind::rgb) {
        fill[0] = colour.r;
        fill[1] = colour.g;
        fill[2] = colour.b;
    }
    // A photo that merely fits inside the box still needs its canvas; only one of exactly the
    // box's size is left alone.
    if (n.w == w && n.h == h && w == bw && h == bh) return std::optional<Image>();
    if (auto ok = check_result_size(bw, bh); !ok) return fail(ok.error());

    // When the fitted size is the photo's own, sizing_resample_size asks for no reduced decode,
    // and the pixels are only converted.
    const Image placed =
        (n.w == w && n.h == h) ? to_rgba8(photo) : into_rgba8(resampled(photo, n.w, n.h, span, spare_thread));
    Image canvas(bw, bh, 4, SampleType::u8);
    for (std::uint32_t y = 0; y < bh; ++y) {
        std::uint8_t* d = canvas.row<std::uint8_t>(y);
        for (std::uint32_t x = 0; x < bw; ++x) std::copy_n(fill, 4, d + 4 * std::size_t{x});
    }
    // fit_size keeps the photo within the box, so neither subtraction can wrap. An odd remainder
    // goes right and below: 667 columns in 1000 leave 333, split 166 and 167.
    const std::uint32_t x0 = (bw - n.w) / 2, y0 = (bh - n.h) / 2;
    for (std::uint32_t y = 0; y < n.h; ++y) {
        const std::uint8_t* s = placed.row<std::uint8_t>(y);
        std::uint8_t* d = canvas.row<std::uint8_t>(y0 + y) + 4 * std::size_t{x0};
        for (std::uint32_t x = 0; x < n.w; ++x) composite_pixel(s + 4 * std::size_t{x}, d + 4 * std::size_t{x});
    }
    return std::optional<Image>(std::move(canvas));
}

// A free ".pravolin_XXXXXX.tmp" beside `target`; the start-up sweep removes
// any that a crash leaves behind in the working folders.
Result<std::pair<std::filesystem::path, int>> create_temp_beside(const std::filesystem::path& target) {
    // Only a name that is already taken is worth another try; any other error is returned at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path temp = target.parent_path() / (".pravolin_" + util::random_alphanumeric(6) + ".tmp");
        // O_EXCL makes the open fail on an existing file, so two writers cannot end up sharing one
        // temporary. The caller owns the descriptor and the file.
        const int fd = platform::op_open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::make_pair(temp, fd);
        if (errno != EEXIST) return fail(util::system_error_text(errno));
    }
    return fail(util::system_error_text(EEXIST));
}

// Writes the bytes to a temporary file and renames it over `path`, so a reader opening the path
// finds either the old file or the complete new one. The temporary lies in the same folder because
// rename cannot cross file systems.
Result<void> replace_with(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    auto temp = create_temp_beside(path);
    if (!temp) return fail(temp.error());
    const auto& [temp_path, fd] = *temp;
    auto written = platform::write_all(fd, bytes);
    int error = written ? 0 : written.error().kind;
    // Closed even after a failed write so that the descriptor does not leak. A close error counts,
    // as some file systems report a failed write only then, but it does not hide an earlier error.
    if (platform::op_close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && platform::op_rename(temp_path.c_str(), path.c_str()) != 0) error = errno;
    // On failure the temporary is removed and the file at `path` has not been replaced.
    if (error != 0) {
        platform::op_unlink(temp_path.c_str());
        return fail(util::system_error_text(error));
    }
    return {};
}

}  // namespace

// Accepts "transparent", "white" and three or six hex digits with or without a leading '#',
// ignoring case and outer white space. Whatever else arrives gives white, never an error.
PaddingColor parse_padding_color(std::optional<std::string_view> text) {
    if (!text) return PaddingColor::white();
    std::string s = util::to_ascii_lower(util::trim_unicode_white_space(*text));
    if (s.empty()) return PaddingColor::white();
    if (s == "transparent") return PaddingColor::transparent();
    if (s == "white") return PaddingColor::white();
    if (s[0] == '#') s.erase(0, 1);
    if (s.size() == 3) {
        const int r = hex_value(s[0]), g = hex_value(s[1]), b = hex_value(s[2]);
        if (r < 0 || g < 0 || b < 0) return PaddingColor::white();
        // Multiplying by 17 doubles a digit, as in CSS short colours: "f80" gives 255, 136, 0, the
        // same as "ff8800".
        return PaddingColor::rgb(static_cast<std::uint8_t>(r * 17), static_cast<std::uint8_t>(g * 17),
                                 static_cast<std::uint8_t>(b * 17));
    }
    if (s.size() == 6) {
        int v[6];
        for (int i = 0; i < 6; ++i) {
            v[i] = hex_value(s[i]);
            if (v[i] < 0) return PaddingColor::white();
        }
        return PaddingColor::rgb(static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                                 static_cast<std::uint8_t>(v[4] * 16 + v[5]));
    }
    return PaddingColor::white();
}

// An explicit mode wins over `crop_to_fill`, which decides only when the mode is absent or not one
// of the three names. A zero box is stored as it is and refused later by apply_sizing.
SizingOptions build_sizing_options(std::optional<std::string_view> sizing_mode, bool crop_to_fill,
                                   std::uint32_t max_width, std::uint32_t max_height, bool allow_enlarge,
                                   std::optional<std::string_view> padding_color, std::string_view output_format) {
    SizingOptions o;
    if (sizing_mode == "fit") {
        o.mode = SizingMode::fit;
    } else if (sizing_mode == "pad") {
        o.mode = SizingMode::pad;
    } else if (sizing_mode == "crop") {
        o.mode = SizingMode::crop;
    } else {
        o.mode = crop_to_fill ? SizingMode::crop : SizingMode::fit;
    }
    o.padding = parse_padding_color(padding_color);
    o.keeps_transparency = is_alpha_format(output_format);
    o.max_width = max_width;
    o.max_height = max_height;
    o.allow_enlarge = allow_enlarge;
    return o;
}

namespace {

// The common entry to the three modes. Its checks come first because the modes divide by the
// photo's sides and expect a box without zeros.
Result<std::optional<Image>> sized(const Image& photo, Dimensions full, PhotoSpan span, const SizingOptions& options,
                                   const std::function<bool()>& spare_thread) {
    if (options.max_width == 0 || options.max_height == 0) {
        return fail(invalid_box_text(options.max_width, options.max_height));
    }
    if (photo.empty() || full.width == 0 || full.height == 0) {
        return fail("This photo has no readable size and cannot be processed.");
    }
    switch (options.mode) {
        case SizingMode::fit: return fit(photo, full, span, options, spare_thread);
        case SizingMode::crop: return crop(photo, full, span, options);
        case SizingMode::pad: return pad(photo, full, span, options, spare_thread);
    }
    return std::optional<Image>();
}

}  // namespace

Result<std::optional<Image>> apply_sizing(const Image& photo, const SizingOptions& options) {
    // The image is taken as the entire photo, and the empty function keeps the resample on the
    // calling thread.
    return sized(photo, {photo.width(), photo.height()}, whole_span(photo), options, {});
}

// For a photo that may have been decoded smaller than it is: sizes follow from its full size, so
// the result has the same dimensions as without the reduction.
Result<std::optional<Image>> apply_sizing(const DecodedPhoto& photo, const SizingOptions& options,
                                          const std::function<bool()>& spare_thread) {
    return sized(photo.image, photo.full_size, photo.span, options, spare_thread);
}

// The size that apply_sizing will resample a photo of this size to, or nullopt when it will not
// resample or will refuse. A change to the arithmetic or checks of fit, crop or pad must be made
// here as well.
std::optional<Dimensions> sizing_resample_size(Dimensions photo, const SizingOptions& o) {
    if (o.max_width == 0 || o.max_height == 0 || photo.width == 0 || photo.height == 0) return std::nullopt;
    switch (o.mode) {
        case SizingMode::fit:
        case SizingMode::pad: {
            const FitSize n = fit_size(photo.width, photo.height, o.max_width, o.max_height, o.allow_enlarge);
            if (n.w == photo.width && n.h == photo.height) return std::nullopt;
            // Fit allocates the fitted size and pad the whole box, so each is checked by what it
            // would allocate, as in the modes themselves.
            const bool fits = o.mode == SizingMode::fit ? check_result_size(n.w, n.h).has_value()
                                                        : check_result_size(o.max_width, o.max_height).has_value();
            if (!fits) return std::nullopt;
            return Dimensions{n.w, n.h};
        }
        case SizingMode::crop: {
            if (crop_needs_enlarging(photo, o)) return std::nullopt;
            if (photo.width == o.max_width && photo.height == o.max_height) return std::nullopt;
            if (!check_result_size(o.max_width, o.max_height)) return std::nullopt;
            const auto [rw, rh] = crop_frame(photo, o);
            // The frame and not the box, because the frame sets the scale at which the photo's
            // detail is needed.
            return Dimensions{static_cast<std::uint32_t>(rw), static_cast<std::uint32_t>(rh)};
        }
    }
    return std::nullopt;
}

ResampleTarget sizing_target(const SizingOptions& options) {
    // Captures the options by value, so the returned function may outlive the argument.
    return [options](Dimensions upright) { return sizing_resample_size(upright, options); };
}

// Scales the photo to touch the box from inside, with no cap at 1, so it may name a larger size.
// 3000 x 2000 in a 300 x 300 box gives 300 x 200. A photo with a zero side comes back unchanged,
// before the division.
Dimensions fit_box_size(Dimensions photo, std::uint32_t box_width, std::uint32_t box_height) {
    const std::uint32_t w = photo.width, h = photo.height;
    if (w == 0 || h == 0) return photo;
    const double ratio = std::min(static_cast<double>(box_width) / w, static_cast<double>(box_height) / h);
    auto rounded = [](double v) -> std::uint64_t {
        // 64-bit rounding; the products here stay far below 2^63.
        const double r = std::round(v);
        // A side never rounds to zero; even a box with a zero side gives 1 x 1.
        return r < 1.0 ? 1 : static_cast<std::uint64_t>(r);
    };
    std::uint64_t nw = rounded(w * ratio), nh = rounded(h * ratio);
    if (nw > k_u32_max) {
        nw = k_u32_max;
        nh = rounded(h * static_cast<double>(k_u32_max) / w);
    } else if (nh > k_u32_max) {
        nw = rounded(w * static_cast<double>(k_u32_max) / h);
        nh = k_u32_max;
    }
    // A box far larger than the photo would ask for more than any decoded
    // photo may occupy; callers only shrink, so such a box keeps the photo.
    if (!check_result_size(nw, nh)) return photo;
    return {static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh)};
}

Image resize_to_fit_box(const Image& photo, std::uint32_t box_width, std::uint32_t box_height) {
    const Dimensions size{photo.width(), photo.height()};
    const Dimensions n = fit_box_size(size, box_width, box_height);
    // The caller gets an image of its own either way, so an unchanged size needs a copy.
    if (n == size) return photo.clone();
    return resize_lanczos3(photo, n.width, n.height);
}

// Predicts from the sizes and options alone what processing would refuse or alter. Issues pile up
// in the order of the tests, so one photo can return several; only a zero box or a zero photo ends
// the list early, since the later ratios would divide by zero.
std::vector<model::PreflightIssue> check_against_preset(std::uint32_t width, std::uint32_t height,
                                                        const SizingOptions& o, std::string_view output_format,
                                                        bool has_transparency,
                                                        std::span<const std::string> accepted_formats,
                                                        std::optional<Dimensions> recommended_minimum) {
    using model::IssueSeverity;
    std::vector<model::PreflightIssue> issues;
    if (o.max_width == 0 || o.max_height == 0) {
        issues.push_back({IssueSeverity::cannot_process, invalid_box_text(o.max_width, o.max_height)});
        return issues;
    }
    if (width == 0 || height == 0) {
        issues.push_back({IssueSeverity::cannot_process, "This photo has no readable size and cannot be processed."});
        return issues;
    }
    const std::string upper = util::to_unicode_upper(output_format);
    // An empty list means that the preset accepts every format.
    if (!accepted_formats.empty()) {
        const bool accepted = std::any_of(accepted_formats.begin(), accepted_formats.end(), [&](const std::string& f) {
            return util::equals_ascii_case_insensitive(f, output_format);
        });
        if (!accepted) {
            std::string list;
            for (const std::string& f : accepted_formats) {
                if (!list.empty()) list += ", ";
                list += util::to_unicode_upper(f);
            }
            issues.push_back({IssueSeverity::cannot_process,
                              "This marketplace doesn't accept " + upper + " files. Choose one of: " + list + "."});
        }
    }
    switch (o.mode) {
        case SizingMode::crop: {
            const double s = std::max(static_cast<double>(o.max_width) / width, static_cast<double>(o.max_height) / height);
            // The same condition as crop_needs_enlarging, with the text crop itself fails with, so
            // the forecast and the later error agree.
            if (s > 1.0 && !o.allow_enlarge) {
                issues.push_back({IssueSeverity::cannot_process, too_small_text(o.max_width, o.max_height)});
            }
            break;
        }
        case SizingMode::pad:
            // Announces the switch to white that pad makes when the format keeps no transparency.
            if (o.padding.kind == PaddingColor::Kind::transparent && !is_alpha_format(output_format)) {
                issues.push_back({IssueSeverity::warning,
                                  upper + " doesn't support transparent backgrounds, so white padding was used instead."});
            }
            break;
        case SizingMode::fit: break;
    }
    if (has_transparency && !is_alpha_format(output_format)) {
        issues.push_back({IssueSeverity::warning,
                          "This photo has transparent areas that will become solid when saved as " + upper + "."});
    }
    // Either side is enough to warn: 1000 x 600 against a minimum of 800 x 800 does, because of
    // its height.
    if (recommended_minimum && (width < recommended_minimum->width || height < recommended_minimum->height)) {
        issues.push_back({IssueSeverity::warning, "This photo is below the recommended minimum of " +
                                                      size_text(recommended_minimum->width, recommended_minimum->height) +
                                                      ". It will not be enlarged."});
    }
    return issues;
}

// Does the reading, decoding and resampling without touching the file. The picture it returns has
// no stamp yet, as write_working_copy sets that, and an empty optional means the file can stay as
// it is.
Result<std::optional<SizedPicture>> size_working_copy(const std::filesystem::path& path, const SizingOptions& options,
                                                      const std::function<bool()>& spare_thread) {
    auto bytes = read_source_for_import(path);
    if (!bytes) return fail("Could not read image for resizing: " + bytes.error().message);
    auto decoded = decode_source_toward(*bytes, sizing_target(options));
    if (!decoded) return fail("Could not decode image for resizing: " + decoded.error().message);
    // The encoders take the photo's colour profile from this working copy.
    const std::vector<std::uint8_t> profile = extract_icc_profile(*bytes).value_or(std::vector<std::uint8_t>{});
    // Lets go of the encoded bytes before the resample allocates its own memory. This has to
    // follow the profile extraction, which reads them.
    bytes->clear();
    bytes->shrink_to_fit();
    auto resized = apply_sizing(*decoded, options, spare_thread);
    if (!resized) return fail(resized.error());
    if (!resized->has_value()) return std::optional<SizedPicture>();
    SizedPicture picture;
    // Worked out from the resized image, so it must come before the move on the next line.
    picture.profile = png::working_png_profile(**resized, profile);
    picture.image = std::move(**resized);
    return std::optional<SizedPicture>(std::move(picture));
}

// Replaces the file with the picture as PNG and then stamps the picture, or empties it when it may
// not stand in for the file. An empty image afterwards is therefore still a success.
Result<void> write_working_copy(const std::filesystem::path& path, SizedPicture& picture) {
    // A quick write: the encoders decode this working copy again (unless
    // they are handed its picture), and the lossless one optimises its own
    // output.
    const std::vector<std::uint8_t> none;
    auto png = png::write_working_png(picture.image, picture.profile ? *picture.profile : none);
    if (!png) return fail("Could not write resized image: " + png.error().message);
    if (auto ok = replace_with(path, *png); !ok) return fail("Could not write resized image: " + ok.error().message);
    // Float samples are written as 16 bits: decoding the file would not
    // give these pixels back, so they are not offered in its place.
    const auto stamp = file_stamp(path);
    if (!stamp || picture.image.sample_type() == SampleType::f32) {
        // current_picture refuses an empty image, so the encoder goes back to reading the file.
        picture.image = Image();
    } else {
        picture.stamp = *stamp;
    }
    return {};
}

// Both steps in one call, for callers with no use for the picture. True means the file was
// rewritten, false that its size already suited the options and it was left untouched.
Result<bool> resize_working_file(const std::filesystem::path& path, const SizingOptions& options) {
    auto sized = size_working_copy(path, options);
    if (!sized) return fail(sized.error());
    if (!sized->has_value()) return false;
    if (auto written = write_working_copy(path, **sized); !written) return fail(written.error());
    return true;
}

}  // namespace prv::imaging
