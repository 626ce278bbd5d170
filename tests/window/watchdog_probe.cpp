// Runs the window host with a main page that never announces itself (a path
// the asset table does not hold), so the smoke test can watch the start-up
// watchdog show the main window and close the splash on its own.
#include <cstdio>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/window/window_host.h"

int main() {
    auto host = prv::host::window::make_window_host();
    std::vector<std::string> args;
    if (auto ok = host->prepare(args); !ok) {
        std::fprintf(stderr, "%s\n", ok.error().message.c_str());
        return 101;
    }
    prv::app::AppContext context = prv::app::generated_context();
    for (auto& window : context.windows) {
        if (window.label == "main") window.url = "no-such-page.html";
    }
    prv::app::set_app_handle(host);
    auto outcome = host->run(context, []() -> prv::Result<void> { return {}; });
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
        return 101;
    }
    return *outcome;
}
