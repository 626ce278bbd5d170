#pragma once
// The application's window icon: the cube mark drawn at 512 x 512 pixels.
// Thread safety: UI thread only.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace prv::host::window::detail {

// The icon, drawn on first use and kept; nullptr when drawing failed.
// The caller does not own the result.
GdkPixbuf* app_icon();

// The sizes handed to the window system, smallest first. X11 carries a
// window's icons in one property of at most 262,144 words, so the 512-pixel
// image alone (262,146 words) would be dropped without a word; these sizes
// together fit.
inline constexpr int k_icon_sizes[] = {16, 32, 48, 64, 128, 256};

// The icon scaled to each of k_icon_sizes, in that order, drawn on first use
// and kept; nullptr when drawing failed. The caller does not own the list or
// its images.
GList* app_icon_list();

}  // namespace prv::host::window::detail
