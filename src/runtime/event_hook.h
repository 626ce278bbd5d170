#pragma once
// How runtime services send events to the pages without depending on the
// command layer above them: the command layer installs an emitter at
// start-up (normally one that forwards to app::emit). Until then events are
// dropped.
// Thread safety: set and emit may be called from any thread.

#include <functional>
#include <string>
#include <string_view>

namespace prv::runtime {

// Receives an event name and its compact JSON payload ("null" for none).
// Must not block.
using EventEmitter = std::function<void(std::string_view name, std::string payload_json)>;

// Installs the emitter for every later event (an empty function drops them).
void set_event_emitter(EventEmitter emitter);

// Sends one event through the installed emitter; errors are ignored.
void emit_event(std::string_view name, std::string payload_json);

}  // namespace prv::runtime
