#pragma once
// What draws the web views' pages on this machine.
// Thread safety: re-entrant; meant to be called once, on the UI thread,
// before the first web view exists.

#include <string_view>

namespace prv::host::window::detail {

// True when the graphics driver the web engine would paint with is a
// software rasteriser (Mesa's "swrast" or "kms_swrast": no usable GPU, as
// on many remote desktops and virtual machines). Asks the EGL driver of the
// engine's own (surfaceless) platform; false when that cannot be learnt,
// as with a GPU driver that is not Mesa's.
bool renders_in_software();

// The rule on a Mesa driver name.
bool is_software_driver(std::string_view driver_name);

}  // namespace prv::host::window::detail
