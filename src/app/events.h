#pragma once
// Events from the core to every page: `emit(name, payload)` from any thread.
// emit never blocks and never waits for the UI thread: the installed sink
// queues the event for the host. Thread safety: every function here may be
// called from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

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

// True when `name` is non-empty and holds only ASCII letters, digits and the
// characters '-', '/', ':' and '_'.
bool is_valid_event_name(std::string_view name);

// Sends one event through the installed sink. Fails, sending nothing, when
// the name breaks is_valid_event_name; succeeds (dropping the event) when no
// sink is installed. Emitters in the core ignore the result.
Result<void> emit(std::string_view name, std::string payload_json);

// A sink that keeps every event in order, for tests and headless runs.
class RecordingEventSink : public EventSink {
public:
    struct Event {
        std::string name;
        std::string payload_json;
        friend bool operator==(const Event&, const Event&) = default;
    };

    void deliver(std::string name, std::string payload_json) override;
    // A copy of the events delivered so far.
    std::vector<Event> events() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;  // guarded by m_mutex
};

}  // namespace prv::app
