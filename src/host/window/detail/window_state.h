#pragma once
// Remembered window placement: what the window host keeps of each window in
// ".window-state.json" (size, position, maximised, visible, decorations,
// full screen) and reads back at the next start.
// Thread safety: pure functions.

#include <map>
#include <string>
#include <string_view>

namespace prv::host::window::detail {

inline constexpr std::string_view k_window_state_file = ".window-state.json";

struct WindowPlacement {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool visible = false;
    bool decorated = true;
    bool fullscreen = false;
};

// By window label.
using Placements = std::map<std::string, WindowPlacement>;

// Reads the file's text. A text that is not a JSON object gives an empty map;
// an entry that is not an object, or whose width or height is not a positive
// number, is left out; a missing member keeps its default.
Placements parse_placements(std::string_view json_text);

// The file's text: one object per window, keys in a fixed order.
std::string write_placements(const Placements& placements);

}  // namespace prv::host::window::detail
