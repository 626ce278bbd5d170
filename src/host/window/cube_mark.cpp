/*
 * Paints a cube in cairo at one fixed size, then resamples it to the size asked for. The outer
 * faces go first and the core over them, since later fills cover earlier ones. Calls share only
 * constant tables, and a failed allocation comes back as nullptr.
 */
#include "host/window/detail/cube_mark.h"

#include <span>

namespace prv::host::window::detail {

namespace {

struct Face {
    double points[8];  // four corners in the logo's 100 x 100 box
    double r, g, b;
};

// Only lays down the closed outline; the caller sets the colour and calls cairo_fill, which also
// clears the path so the next face starts fresh.
void fill_face(cairo_t* cr, const double (&p)[8]) {
    cairo_move_to(cr, p[0], p[1]);
    for (int i = 2; i < 8; i += 2) cairo_line_to(cr, p[i], p[i + 1]);
    cairo_close_path(cr);
}

void fill_faces(cairo_t* cr, std::span<const Face> faces) {
    for (const auto& f : faces) {
        fill_face(cr, f.points);
        cairo_set_source_rgb(cr, f.r, f.g, f.b);
        cairo_fill(cr);
    }
}

cairo_surface_t* new_surface(int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    // Cairo reports a failed allocation through an error surface, not a null pointer, so the
    // status must be asked.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

cairo_surface_t* draw_master() {
    constexpr int size = k_cube_mark_master_size;
    cairo_surface_t* surface = new_surface(size);
    if (surface == nullptr) return nullptr;
    cairo_t* cr = cairo_create(surface);
    // Maps the 100-unit box to pixels: at 512 the factor is 5.12, so corner (50, 85) lands at
    // (256, 435.2).
    cairo_scale(cr, size / 100.0, size / 100.0);
    // The same cube as the logo: three slate faces and a green core.
    static const Face faces[] = {
        {{50, 85, 15, 65, 15, 35, 50, 55}, 0x1E / 255.0, 0x29 / 255.0, 0x3B / 255.0},
        {{50, 85, 85, 65, 85, 35, 50, 55}, 0x0F / 255.0, 0x17 / 255.0, 0x2A / 255.0},
        {{50, 15, 15, 35, 50, 55, 85, 35}, 0x33 / 255.0, 0x41 / 255.0, 0x55 / 255.0},
    };
    fill_faces(cr, faces);
    const double core_top[8] = {50, 25, 35, 35, 50, 45, 65, 35};
    cairo_pattern_t* core = cairo_pattern_create_linear(35, 25, 65, 45);
    cairo_pattern_add_color_stop_rgb(core, 0, 0x10 / 255.0, 0xB9 / 255.0, 0x81 / 255.0);
    cairo_pattern_add_color_stop_rgb(core, 1, 0x04 / 255.0, 0x78 / 255.0, 0x57 / 255.0);
    fill_face(cr, core_top);
    // The context takes its own reference, so the pattern can be released after the fill.
    cairo_set_source(cr, core);
    cairo_fill(cr);
    cairo_pattern_destroy(core);
    static const Face core_sides[] = {
        {{50, 45, 35, 35, 35, 45, 50, 55}, 0x04 / 255.0, 0x78 / 255.0, 0x57 / 255.0},
        {{50, 45, 65, 35, 65, 45, 50, 55}, 0x06 / 255.0, 0x4E / 255.0, 0x3B / 255.0},
    };
    fill_faces(cr, core_sides);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    return surface;
}

}  // namespace

cairo_surface_t* draw_cube_mark(int size) {
    if (size <= 0) return nullptr;
    cairo_surface_t* master = draw_master();
    // Passes on a failed master as nullptr, and hands over an exact-size one without resampling.
    if (master == nullptr || size == k_cube_mark_master_size) return master;
    cairo_surface_t* scaled = new_surface(size);
    if (scaled != nullptr) {
        cairo_t* cr = cairo_create(scaled);
        // Must precede setting the source, which is placed by the scale then in force: for 32
        // pixels it is 0.0625.
        cairo_scale(cr, static_cast<double>(size) / k_cube_mark_master_size,
                    static_cast<double>(size) / k_cube_mark_master_size);
        cairo_set_source_surface(cr, master, 0, 0);
        // GOOD averages every master pixel a target pixel covers when
        // shrinking, as a box filter would.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(scaled);
    }
    // Reached on failure too, so the master is freed either way.
    cairo_surface_destroy(master);
    return scaled;
}

}  // namespace prv::host::window::detail
