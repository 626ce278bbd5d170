#pragma once
// The window host: the application in two desktop windows ("main" and
// "splashscreen"), each a web view showing our embedded pages through the
// app://localhost scheme, with the command bridge, events, the native file
// and folder pickers and the start-up watchdog.
// Thread safety: the host is made and run on the main thread, which becomes
// the UI thread; post, the event sink and the pickers may be used from any
// thread (the pickers never from the UI thread itself).

#include <memory>

#include "app/startup.h"

namespace prv::host::window {

// The origin of every page the window host serves.
inline constexpr const char* k_origin = "app://localhost";

// Makes the host; nothing of the desktop is touched until prepare().
std::shared_ptr<app::Host> make_window_host();

}  // namespace prv::host::window
