/*
 * Checks an event's name and passes the event to the installed sink, which is shared process-wide
 * behind one mutex. Installing a sink also routes the runtime layer's own emitter through emit, so
 * its events reach the same sink. Delivery runs on the emitting thread once the lock is released.
 * The recording sink keeps its list under a mutex of its own.
 */
#include "app/events.h"

#include <mutex>

#include "runtime/event_hook.h"

namespace prv::app {

namespace {
std::mutex g_sink_mutex;
std::shared_ptr<EventSink> g_sink;  // guarded by g_sink_mutex

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
}
}  // namespace

void set_event_sink(std::shared_ptr<EventSink> sink) {
    {
        std::lock_guard lock(g_sink_mutex);
        g_sink = std::move(sink);
    }
    // The runtime services below us (hardware profile, low-memory pause)
    // emit through their own hook; route it here once.
    static std::once_flag s_route_runtime_events;
    // Runs on the first call only, even one that passes nullptr; emit looks up the sink each time,
    // so replacing it needs no new routing.
    std::call_once(s_route_runtime_events, [] {
        runtime::set_event_emitter(
            [](std::string_view name, std::string payload_json) { (void)emit(name, std::move(payload_json)); });
    });
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        if (!is_name_char(c)) {
            return false;
        }
    }
    return true;
}

Result<void> emit(std::string_view name, std::string payload_json) {
    if (!is_valid_event_name(name)) {
        return fail("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`: `" +
                    std::string(name) + "`");
    }
    // This copy keeps the sink alive if another thread replaces it during deliver, and calling
    // outside the lock lets a sink call emit itself without deadlock.
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink->deliver(std::string(name), std::move(payload_json));
    }
    return {};
}

void RecordingEventSink::deliver(std::string name, std::string payload_json) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(Event{std::move(name), std::move(payload_json)});
}

std::vector<RecordingEventSink::Event> RecordingEventSink::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

void RecordingEventSink::clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

}  // namespace prv::app
