#pragma once
// The common body of the window smoke test's probe programs: the window host
// with the application context, its main window showing `main_page`, and the
// given setup hook.

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/startup.h"
#include "host/window/window_host.h"

namespace prv::probe {

inline int run_probe(host::window::WindowHostOptions options, const std::string& main_page,
                     const std::function<Result<void>(app::Host&, const app::AppContext&)>& setup) {
    auto host = host::window::make_window_host(std::move(options));
    std::vector<std::string> args;
    if (auto ok = host->prepare(args); !ok) {
        std::fprintf(stderr, "%s\n", ok.error().message.c_str());
        return 101;
    }
    app::AppContext context = app::generated_context();
    for (auto& window : context.windows) {
        if (window.label == "main") window.url = main_page;
    }
    app::set_app_handle(host);
    app::Host& h = *host;
    auto outcome = host->run(context, [&h, &context, &setup]() { return setup(h, context); });
    if (!outcome) {
        std::fprintf(stderr, "%s\n", outcome.error().message.c_str());
        return 101;
    }
    return *outcome;
}

}  // namespace prv::probe
