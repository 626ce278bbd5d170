// Runs the window host with a main page that never announces itself (a path
// the asset table does not hold), so the smoke test can watch the start-up
// watchdog show the main window and close the splash on its own.
#include "window/probe_main.h"

int main() {
    return prv::probe::run_probe({}, "no-such-page.html",
                                 [](prv::app::Host&, const prv::app::AppContext&) -> prv::Result<void> { return {}; });
}
