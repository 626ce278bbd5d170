#pragma once
// The framework services the front end calls over the bridge, shared by both
// hosts: the application version, event listen/unlisten, closing and
// destroying the window (with the close-request hand-shake), the kind of a
// file-system path, the native dialogs, the key-value store files, opening
// an allowed address in the browser, restarting, and the updater. Calls
// reach here already authorised (bridge_router.h); the call shapes are
// those of the front end's platform module.
// Thread safety: every member may be called from any thread; invoke is
// meant for the host's UI thread. Calls that wait for the user or the
// network (dialogs, updates) run as tasks on the async runtime and resolve
// from there. The listener registry is behind one lock. Window operations
// are forwarded to the host, which runs them on its UI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/call.h"
#include "host/common/capability.h"
#include "host/common/store.h"
#include "host/common/updater.h"
#include "util/result.h"

namespace prv::host {

// Sent to the pages when a window is asked to close and its page has a
// close-request listener; payload {"label":"<window>"}. The page then calls
// "plugin:window|destroy" unless it prevents the close.
inline constexpr std::string_view k_close_requested_event = "prv:close-requested";

// What the services need of the host beyond its dialogs (app::AppHandle).
class ServiceWindows {
public:
    virtual ~ServiceWindows() = default;
    // Destroys the window at once, without a close request. An error when
    // the window does not exist.
    virtual Result<void> destroy_window(std::string_view label) = 0;
    // Hands an address that passed the allow-list to the user's browser.
    virtual Result<void> open_url(const std::string& url) = 0;
    // Ends the application so that start-up launches it again (see
    // app/restart.h). The call answers before the process ends.
    virtual Result<void> restart() = 0;
};

struct ServiceOptions {
    std::string version;
    // The folder of the store files; the application data folder unless a
    // test gives another.
    std::function<Result<std::filesystem::path>()> store_folder;
    std::span<const UrlPattern> opener_allow = opener_allow_list();
};

class FrameworkServices {
public:
    // `dialogs` shows the native dialogs; the host must outlive every call
    // it serves.
    FrameworkServices(ServiceOptions options, ServiceWindows& windows, app::AppHandle& dialogs);

    // Serves one authorised service call ("plugin:<kind>|<command>"),
    // resolving or rejecting it now or from a task. A service this program
    // does not provide (or not yet: the updater before set-up) is rejected
    // with "<key> is not available".
    void invoke(app::Call call);

    // Adds the updater (the setup hook's step).
    void set_updater(std::shared_ptr<Updater> updater);

    // The close hand-shake: when the window's page listens for the close
    // request, the request goes to it as k_close_requested_event; otherwise
    // the window is destroyed at once. Used for "plugin:window|close" and for
    // a close the user asks for through the window itself.
    Result<void> request_close(std::string_view label);

    // Forgets the listeners of the window's previous page (a page loaded, or
    // its web process ended).
    void page_loaded(std::string_view label);

    // True when the window's current page listens for `event`.
    bool has_listener(std::string_view label, std::string_view event) const;

private:
    struct Listener {
        std::string label;
        std::string event;
    };

    void listen(app::Call& call);
    void unlisten(app::Call& call);
    void stat(app::Call& call);
    void dialog(app::Call call);
    void store(app::Call& call);
    void open_url(app::Call& call);
    void updater(app::Call call);

    const std::string m_version;
    ServiceWindows& m_windows;
    app::AppHandle& m_dialogs;
    StoreFiles m_store;
    const std::span<const UrlPattern> m_opener_allow;
    mutable std::mutex m_mutex;
    std::uint64_t m_next_id = 1;                    // guarded by m_mutex
    std::map<std::uint64_t, Listener> m_listeners;  // guarded by m_mutex
    std::shared_ptr<Updater> m_updater;             // guarded by m_mutex
    // The folder last chosen in an open dialog for folders; the next opens
    // there.
    std::string m_last_open_folder;  // guarded by m_mutex
};

}  // namespace prv::host
