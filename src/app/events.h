#pragma once
// Events from the core to every page: `emit(name, payload)` from any thread.
// emit never blocks and never waits for the UI thread: the installed sink
// queues the event for the host. Thread safety: every function here may be
// called from any thread.

#include <memory>
#include <string>
#include <string_view>

namespace prv::app {

class EventSink {
public:
    virtual ~EventSink() = default;
    // `payload_json` is compact JSON written by our writer ("null" for an
    // event without payload). Must not block.
    virtual void deliver(std::string name, std::string payload_json) = 0;
};

// Installs the sink that receives every later event (nullptr drops events).
void set_event_sink(std::shared_ptr<EventSink> sink);

// Sends one event through the installed sink.
void emit(std::string_view name, std::string payload_json);

}  // namespace prv::app
