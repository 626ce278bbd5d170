#pragma once
// Process start-up shared by both hosts: the application context, the
// identity switch, the hardware profile and compute pool, single instance,
// then the host's event loop with the setup hook.
// Thread safety: `run` is called once, from main(); the context it builds is
// immutable afterwards and may be read from any thread through app_context().
// A Host's methods are called as each one's contract says.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/single_instance.h"
#include "util/app_version.h"
#include "util/result.h"

namespace prv::app {

inline constexpr std::string_view k_identity_switch = "--prv-e2e-identity";
inline constexpr std::string_view k_identifier = "com.pravolin.app";
inline constexpr std::string_view k_product_name = "Pravolin";
inline constexpr std::string_view k_version = util::k_app_version;
inline constexpr int k_exit_fatal = 101;

// One window of the application context, with every property it is created
// with. Sizes are logical pixels; 0 for a minimum means "none".
struct WindowConfig {
    std::string label;  // "main", "splashscreen"
    std::string url;    // page path inside the asset table, without the leading "/"
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = true;
    bool visible = false;  // both are created hidden
    bool focus = true;
    bool resizable = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool drag_drop_enabled = false;  // native file drop; off so drops reach the page
    bool zoom_hotkeys_enabled = false;
    std::uint32_t background_rgba = 0xF5F7FCFF;  // 0xRRGGBBAA
};

// The fixed configuration built into the executable.
struct AppContext {
    std::string product_name;  // "Pravolin"; also both windows' title
    std::string version;       // "1.0.15"
    std::string identifier;    // "com.pravolin.app"
    std::string description;
    std::vector<WindowConfig> windows;  // "main", then "splashscreen"
    // Update manifest address and minisign public key (build settings,
    // PRV_UPDATER_ENDPOINT / PRV_UPDATER_PUBKEY). An empty endpoint means
    // updates are off.
    std::string updater_endpoint;
    std::string updater_pubkey;

    // The window with this label, or nullptr.
    const WindowConfig* window(std::string_view label) const;
};

// Builds the context (pure; touches no file). Exposed for tests.
AppContext generated_context();

// The context `run` built. Aborts when called before `run` built it.
const AppContext& app_context();

// True when one argument (the program path included) is exactly
// "--prv-e2e-identity": case-sensitive, the whole argument.
bool has_identity_switch(std::span<const std::string> args);

// The identity line without its line feed:
// {"e2eWebdriver":false,"identifier":"com.pravolin.app"}
std::string identity_line(const AppContext& context);

// What start-up and the setup hook need of a host beyond the AppHandle (the
// windows and pickers the commands use). The window host and the browser
// host each implement it.
class Host : public AppHandle {
public:
    // Takes the host's own options out of `args` (the arguments after the
    // program path), leaving the command-line paths, and makes the host ready
    // to run (the window host checks for a display and initialises its
    // toolkit here). Called once on the main thread after the identity
    // switch and after single instance (a launch that hands over never
    // prepares); nothing is shown yet. An error ends the start: its text on
    // standard error, exit code 101.
    virtual Result<void> prepare(std::vector<std::string>& args) = 0;

    // Whether this host keeps one running instance per user (the window host
    // does; the browser host does not, so tests may run several).
    virtual bool wants_single_instance() const = 0;

    // Creates the windows of `context` hidden (or the host's equivalent),
    // installs the event sink and the dispatcher, and runs the event loop on
    // the calling (main, from now on UI) thread. Once the loop runs and
    // before any command or page load is dispatched, calls `setup` once on
    // the UI thread; when `setup` fails, the host closes everything and
    // answers that error. Answers the exit code at a normal end (0 after the
    // last window closed, or on SIGINT/SIGTERM for the browser host).
    virtual Result<int> run(const AppContext& context, std::function<Result<void>()> setup) = 0;

    // Queues `task` to run on the UI thread. Callable from any thread, never
    // blocks; tasks run in the order they were posted. Tasks posted after
    // the loop ended are dropped.
    virtual void post(std::function<void()> task) = 0;

    // The framework services the setup hook adds, on the UI thread. Each
    // answers an error text when the service cannot be started.
    virtual Result<void> add_updater(const AppContext& context) = 0;
    virtual Result<void> add_process_service() = 0;
    virtual Result<void> add_window_state() = 0;
};

using HostFactory = std::function<std::shared_ptr<Host>()>;

// Holds the launches a running first instance hears before its setup hook
// has run, so that the command line's own paths stay first and no
// "file-association-open" event fires before set-up; afterwards each launch
// goes straight to the host's UI thread.
// Thread safety: arrive is called on the single-instance listener thread,
// open once on the UI thread.
class HandoverGate {
public:
    // Launches held at most; later ones before set-up are dropped.
    static constexpr std::size_t k_max_held = 32;

    void arrive(SecondLaunch launch, const std::weak_ptr<Host>& host);
    // Answers the held launches in order (on_second_instance), then lets
    // every later one through.
    void open(Host& host);

private:
    std::mutex m_mutex;
    bool m_open = false;                 // guarded by m_mutex
    std::vector<SecondLaunch> m_held;    // guarded by m_mutex
};

// The whole entry logic. `argv` is the process's argument vector. In order:
// builds the application context on an 8 MiB-stack thread; answers the
// identity switch (one line on standard output, answer 0, nothing else
// created, no host made); computes the hardware profile and builds the
// compute pool; makes the host with `make_host` (only now) and installs it
// as the app handle; hands over to a running instance when the host wants
// single instance (answer 0); runs prepare; then runs the host with the
// setup hook, after which the launches held by the HandoverGate are
// answered. When a restart was requested, the single instance is released
// and the executable started again before answering. Every fatal start-up
// failure writes one line to standard error and answers 101. Answers the
// process exit code.
int run(int argc, char** argv, const HostFactory& make_host);

}  // namespace prv::app
