#pragma once
// The application's window icons: the cube mark (detail/cube_mark.h) at the
// sizes the window system picks from; the installed icons are the same
// drawing.
// Thread safety: UI thread only.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace prv::host::window::detail {

// The sizes handed to the window system, smallest first. X11 carries a
// window's icons in one property of at most 262,144 words, so a 512-pixel
// image alone (262,146 words) would be dropped without a word; these sizes
// together fit.
inline constexpr int k_icon_sizes[] = {16, 32, 48, 64, 128, 256};

// The mark drawn at each of k_icon_sizes, in that order, on first use and
// kept; a size that could not be drawn is left out (nullptr when none
// could). The caller does not own the list or its images.
GList* app_icon_list();

}  // namespace prv::host::window::detail
