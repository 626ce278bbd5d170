#pragma once
// The application's window icon: the cube mark drawn at 512 x 512 pixels.
// Thread safety: UI thread only.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace prv::host::window::detail {

// The icon, drawn on first use and kept; nullptr when drawing failed.
// The caller does not own the result.
GdkPixbuf* app_icon();

}  // namespace prv::host::window::detail
