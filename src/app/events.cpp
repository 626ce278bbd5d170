#include "app/events.h"

#include <mutex>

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
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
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
