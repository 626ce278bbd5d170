#pragma once
// The framework services the front end calls over the bridge, shared by both
// hosts: the application version, event listen/unlisten, closing and
// destroying the window (with the close-request hand-shake) and the kind of
// a file-system path. Calls reach here already authorised (bridge_router.h).
// Thread safety: every member may be called from any thread; the listener
// registry is behind one lock. Window operations are forwarded to the host,
// which runs them on its UI thread.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "app/call.h"
#include "util/result.h"

namespace prv::host {

// Sent to the pages when a window is asked to close and its page has a
// close-request listener; payload {"label":"<window>"}. The page then calls
// "plugin:window|destroy" unless it prevents the close.
inline constexpr std::string_view k_close_requested_event = "prv:close-requested";

// What the services need of the host's windows.
class ServiceWindows {
public:
    virtual ~ServiceWindows() = default;
    // Destroys the window at once, without a close request. An error when
    // the window does not exist.
    virtual Result<void> destroy_window(std::string_view label) = 0;
};

class FrameworkServices {
public:
    FrameworkServices(std::string version, ServiceWindows& windows);

    // Serves one authorised service call ("plugin:<kind>|<command>"),
    // resolving or rejecting it before returning. A granted service that
    // this program does not provide is rejected with "<key> is not available".
    void invoke(app::Call call);

    // The close hand-shake: when the window's page listens for the close
    // request, the request goes to it as k_close_requested_event; otherwise
    // the window is destroyed at once. Used for "plugin:window|close" and for
    // a close the user asks for through the window itself.
    Result<void> request_close(std::string_view label);

    // Forgets the listeners of the window's previous page (a page loaded).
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

    const std::string m_version;
    ServiceWindows& m_windows;
    mutable std::mutex m_mutex;
    std::uint64_t m_next_id = 1;                  // guarded by m_mutex
    std::map<std::uint64_t, Listener> m_listeners;  // guarded by m_mutex
};

}  // namespace prv::host
