#pragma once
// The window host: the application in two desktop windows ("main" and
// "splashscreen"), each a web view showing our embedded pages through the
// app://localhost scheme, with the command bridge, events, the native file
// and folder pickers and the start-up watchdog.
// Thread safety: the host is made and run on the main thread, which becomes
// the UI thread; post, the event sink and the pickers may be used from any
// thread (the pickers never from the UI thread itself).

#include <memory>
#include <string>

#include "app/startup.h"

namespace prv::host::window {

// The origin of every page the window host serves.
inline constexpr const char* k_origin = "app://localhost";

struct WindowHostOptions {
    // A script run in every frame of the main window at the end of each
    // page load, in the page's own world (a frame tells itself apart by
    // window.top): the window smoke test's probe drives the services
    // through it. Empty for the application.
    std::string probe_script;
    // A script run in the main window's top frame at the start of each page
    // load, in the page's own world, before any of the page's own scripts
    // and requests: what it listens for is heard from the first byte on.
    // Empty for the application.
    std::string probe_start_script;
};

// Makes the host; nothing of the desktop is touched until prepare().
std::shared_ptr<app::Host> make_window_host(WindowHostOptions options = {});

}  // namespace prv::host::window
