#include "app/events.h"

#include <atomic>
#include <mutex>

namespace prv::app {

namespace {
std::mutex g_sink_mutex;
std::shared_ptr<EventSink> g_sink;  // guarded by g_sink_mutex
}  // namespace

void set_event_sink(std::shared_ptr<EventSink> sink) {
    std::lock_guard lock(g_sink_mutex);
    g_sink = std::move(sink);
}

void emit(std::string_view name, std::string payload_json) {
    std::shared_ptr<EventSink> sink;
    {
        std::lock_guard lock(g_sink_mutex);
        sink = g_sink;
    }
    if (sink) {
        sink->deliver(std::string(name), std::move(payload_json));
    }
}

}  // namespace prv::app
