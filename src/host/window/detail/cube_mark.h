#pragma once
// The product's cube mark as an icon image: one drawing for the window icons
// and for the icons installed with the program, so the two never differ.
// Thread safety: draw_cube_mark may be called from any thread; each call
// draws its own image.

#include <cairo.h>

namespace prv::host::window::detail {

// The side of the master drawing, in pixels. Smaller icons are this image
// scaled down: drawn directly at 32 pixels, the faces' shared edges would
// let the ground show through as faint seams.
inline constexpr int k_cube_mark_master_size = 512;

// The mark on a transparent ground, `size` x `size` pixels (premultiplied
// ARGB32); nullptr when `size` is not positive or cairo could not allocate
// the image. The caller owns the surface (cairo_surface_destroy).
cairo_surface_t* draw_cube_mark(int size);

}  // namespace prv::host::window::detail
