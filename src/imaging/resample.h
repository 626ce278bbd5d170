#pragma once
// Our separable Lanczos3 resampler: kernel sinc(x)·sinc(x/3) on |x| < 3,
// widened by the scale factor when shrinking, weights precomputed per output
// column and row and normalised to sum 1. Works in the photo's own sample type
// (8/16-bit and float, 1 to 4 channels) with float intermediates; integer
// results round half away from zero and saturate to the type's range.
// Thread safety: stateless; distinct calls may run on any threads.

#include <cstdint>
#include <vector>

#include "imaging/image.h"

namespace prv::imaging {

// How many of an image's pixels the photo spans along each side: the image's
// size, except after a reduced JPEG decode, where libjpeg rounds the sides up
// and the last column and row hold less than a pixel's worth of the photo.
// Resampling maps the span, not the grid, onto the output, so a reduced
// photo lands where the whole one would.
struct PhotoSpan {
    double width = 0;
    double height = 0;
    friend bool operator==(const PhotoSpan&, const PhotoSpan&) = default;
};

inline PhotoSpan whole_span(const Image& image) { return {double(image.width()), double(image.height())}; }

// The Lanczos3 kernel itself, in double precision.
double lanczos3(double x);

// The taps of one output coordinate: the first input index and its weights.
struct ResampleTaps {
    std::uint32_t first = 0;
    std::vector<double> weights;
};

// The taps for resampling `in_size` samples to `out_size` (both > 0), in
// double precision, as the resampler uses them (it rounds them to float).
std::vector<ResampleTaps> lanczos3_taps(std::uint32_t in_size, std::uint32_t out_size);

// The photo resampled to exactly width x height (both > 0), same channels and
// sample type. A side that keeps its size is copied without filtering.
// Allocates the result, two 8-row strips and a ring of filtered rows (about
// 6 x height_in / height + 24 rows of the output width, so callers keep the
// aspect ratio roughly, as every sizing mode does); nothing per pixel.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height);

// resize_lanczos3 of a photo spanning `span` of the image's pixels (see
// PhotoSpan); a side whose span is not its pixel count is filtered even when
// the count stays.
Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height, PhotoSpan span);

// The window of width x height pixels at (x0, y0) of the photo resampled to
// full_width x full_height, pixel for pixel what cutting it out of
// resize_lanczos3's answer gives, without making the rest: memory follows the
// window, not the full size. The window must lie inside the full size.
Image resize_lanczos3_window(const Image& image, std::uint32_t full_width, std::uint32_t full_height, std::uint32_t x0,
                             std::uint32_t y0, std::uint32_t width, std::uint32_t height);
Image resize_lanczos3_window(const Image& image, std::uint32_t full_width, std::uint32_t full_height, std::uint32_t x0,
                             std::uint32_t y0, std::uint32_t width, std::uint32_t height, PhotoSpan span);

// resize_lanczos3 (with its span) made in bands of output rows, one on the
// calling thread and one on each of up to `helpers` threads it starts and
// joins, for a caller that owns idle cores; the pixels are exactly those of
// the one-thread resample. Thin outputs take fewer bands. An exception in a
// band (out of memory) comes back from this call once every band is done.
Image resize_lanczos3_in_bands(const Image& image, std::uint32_t width, std::uint32_t height, PhotoSpan span,
                               unsigned helpers);

}  // namespace prv::imaging
