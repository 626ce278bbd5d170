#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/restart.h"
#include "app/setup_hook.h"
#include "app/single_instance.h"
#include "runtime/compute_pool.h"
#include "runtime/hardware_profile.h"
#include "util/sys_error.h"

#ifndef PRV_UPDATER_ENDPOINT
#define PRV_UPDATER_ENDPOINT ""
#endif
#ifndef PRV_UPDATER_PUBKEY
#define PRV_UPDATER_PUBKEY ""
#endif

namespace prv::app {

namespace {

constexpr std::size_t k_context_stack = 8u * 1024u * 1024u;

// Set by run before any other thread reads it; kept until the process ends.
std::unique_ptr<AppContext> g_context_owner;
const AppContext* g_context = nullptr;

void fatal_line(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

struct ContextJob {
    std::unique_ptr<AppContext> context;
    bool panicked = false;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = std::make_unique<AppContext>(generated_context());
    } catch (...) {
        job->panicked = true;
    }
    return nullptr;
}

// The context is built on a thread of its own with a large stack, and the
// main thread waits for it at once: nothing runs beside it.
Result<std::unique_ptr<AppContext>> build_context_on_large_stack() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, k_context_stack);
    ContextJob job;
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return fail("unable to create thread with 8MiB stack: " + util::system_error_text(rc));
    }
    pthread_setname_np(thread, "prv-gen-context");
    pthread_join(thread, nullptr);
    if (job.panicked || !job.context) {
        return fail("the generated application context panicked during creation");
    }
    return std::move(job.context);
}

}  // namespace

void HandoverGate::arrive(SecondLaunch launch, const std::weak_ptr<Host>& host) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            // A same-user peer flooding us before start-up ends is cut off.
            if (m_held.size() < k_max_held) m_held.push_back(std::move(launch));
            return;
        }
    }
    if (auto h = host.lock()) {
        std::weak_ptr<Host> weak = host;
        h->post([weak, launch = std::move(launch)] {
            if (auto live = weak.lock()) on_second_instance(*live, launch);
        });
    }
}

void HandoverGate::open(Host& host) {
    std::vector<SecondLaunch> held;
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        held.swap(m_held);
    }
    for (const auto& launch : held) on_second_instance(host, launch);
}

const WindowConfig* AppContext::window(std::string_view label) const {
    for (const auto& w : windows) {
        if (w.label == label) return &w;
    }
    return nullptr;
}

AppContext generated_context() {
    AppContext context;
    context.product_name = std::string(k_product_name);
    context.version = std::string(k_version);
    context.identifier = std::string(k_identifier);
    context.description = std::string(util::k_app_description);
    context.updater_endpoint = PRV_UPDATER_ENDPOINT;
    context.updater_pubkey = PRV_UPDATER_PUBKEY;

    WindowConfig main;
    main.label = std::string(k_main_window);
    main.url = "index.html";
    main.title = context.product_name;
    main.width = 1240;
    main.height = 660;
    main.min_width = 900;
    main.min_height = 560;
    main.resizable = true;
    main.decorations = true;
    main.zoom_hotkeys_enabled = true;
    context.windows.push_back(main);

    WindowConfig splash;
    splash.label = std::string(k_splash_window);
    splash.url = "splash.html";
    splash.title = context.product_name;
    splash.width = 420;
    splash.height = 260;
    splash.resizable = false;
    splash.decorations = false;
    splash.always_on_top = true;
    splash.skip_taskbar = true;
    splash.zoom_hotkeys_enabled = false;
    context.windows.push_back(splash);
    return context;
}

const AppContext& app_context() {
    if (g_context == nullptr) {
        fatal_line("application context read before start-up built it");
        std::abort();
    }
    return *g_context;
}

bool has_identity_switch(std::span<const std::string> args) {
    for (const auto& arg : args) {
        if (arg == k_identity_switch) return true;
    }
    return false;
}

std::string identity_line(const AppContext& context) {
    // Keys in alphabetical order, compact; the identifier is a fixed ASCII
    // text, so no escaping is needed.
    return std::string(R"({"e2eWebdriver":false,"identifier":")") + context.identifier + "\"}";
}

int run(int argc, char** argv, const HostFactory& make_host) {
    auto context = build_context_on_large_stack();
    if (!context) {
        fatal_line(context.error().message);
        return k_exit_fatal;
    }
    // Lives until the process ends: the host and every thread may read it.
    g_context_owner = std::move(*context);
    g_context = g_context_owner.get();

    std::vector<std::string> args;
    args.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

    if (has_identity_switch(args)) {
        std::fputs((identity_line(*g_context) + "\n").c_str(), stdout);
        std::fflush(stdout);
        return 0;
    }

    const auto& profile = runtime::hardware_profile();
    runtime::start_compute_pool(runtime::compute_pool_threads(profile.tier));

    std::shared_ptr<Host> host = make_host ? make_host() : nullptr;
    if (!host) {
        fatal_line("error while running application: no host");
        return k_exit_fatal;
    }
    set_app_handle(host);
    // Read now, before an update could replace the file behind the link.
    (void)own_executable_path();

    // The single instance is claimed before the host prepares (the window
    // host initialises its toolkit there): a later launch hands its paths
    // over and ends even where it has no usable display.
    std::unique_ptr<InstanceGuard> instance;
    auto gate = std::make_shared<HandoverGate>();
    if (host->wants_single_instance()) {
        auto folder = instance_folder(g_context->identifier);
        if (!folder) {
            fatal_line("error while running application: " + folder.error().message);
            return k_exit_fatal;
        }
        SecondLaunch self;
        self.args = args;
        std::error_code ec;
        self.cwd = std::filesystem::current_path(ec).string();
        std::weak_ptr<Host> weak = host;
        auto claimed = claim_single_instance(*folder, self, [weak, gate](SecondLaunch launch) {
            gate->arrive(std::move(launch), weak);
        });
        if (!claimed) {
            fatal_line("error while running application: " + claimed.error().message);
            return k_exit_fatal;
        }
        if (claimed->handed_over()) return 0;
        instance = std::move(claimed->guard);
    }

    std::vector<std::string> paths(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    if (auto prepared = host->prepare(paths); !prepared) {
        fatal_line("error while running application: " + prepared.error().message);
        return k_exit_fatal;
    }

    const AppContext& ctx = *g_context;
    Host& host_ref = *host;
    auto outcome = host->run(ctx, [&host_ref, &ctx, paths, gate]() -> Result<void> {
        if (auto ready = setup_app(host_ref, ctx, paths, default_setup_services()); !ready) return ready;
        // Launches handed over while the hook had not run yet follow the
        // command line's own paths.
        gate->open(host_ref);
        return {};
    });
    // The next instance may claim the socket only once we let go of it.
    instance.reset();
    if (!outcome) {
        fatal_line("error while running application: " + outcome.error().message);
        return k_exit_fatal;
    }
    if (restart_requested()) {
        auto executable = own_executable_path();
        auto started = executable ? relaunch(*executable) : Result<void>(fail(executable.error()));
        if (!started) {
            fatal_line("error while restarting the application: " + started.error().message);
            return k_exit_fatal;
        }
    }
    return *outcome;
}

}  // namespace prv::app
