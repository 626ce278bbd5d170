/*
 * Builds the icon list once, in a static initialiser; later calls get the same list, even an empty
 * one, with no second attempt.
 */
#include "host/window/detail/icon.h"

#include <gdk/gdk.h>

#include "host/window/detail/cube_mark.h"

namespace prv::host::window::detail {

GList* app_icon_list() {
    static GList* list = [] {
        GList* out = nullptr;
        for (int size : k_icon_sizes) {
            cairo_surface_t* surface = draw_cube_mark(size);
            if (surface == nullptr) continue;
            if (GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size)) {
                out = g_list_append(out, pixbuf);
            }
            // The pixbuf has its own copy of the pixels.
            cairo_surface_destroy(surface);
        }
        return out;
    }();
    return list;
}

}  // namespace prv::host::window::detail
