// Build tool: draws the cube mark, the window icon's own drawing, as the PNG
// icon installed with the program.
// Usage: prv_icon_gen <size in pixels> <output .png>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "host/window/detail/cube_mark.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: prv_icon_gen <size in pixels> <output .png>\n", stderr);
        return 2;
    }
    const std::string_view size_text = argv[1];
    int size = 0;
    const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (ec != std::errc() || end != size_text.data() + size_text.size() || size <= 0 || size > 1024) {
        std::fprintf(stderr, "prv_icon_gen: not an icon size: %s\n", argv[1]);
        return 2;
    }
    cairo_surface_t* icon = prv::host::window::detail::draw_cube_mark(size);
    if (icon == nullptr) {
        std::fprintf(stderr, "prv_icon_gen: could not draw the %d-pixel icon\n", size);
        return 1;
    }
    const cairo_status_t written = cairo_surface_write_to_png(icon, argv[2]);
    cairo_surface_destroy(icon);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "prv_icon_gen: could not write %s: %s\n", argv[2], cairo_status_to_string(written));
        return 1;
    }
    return 0;
}
