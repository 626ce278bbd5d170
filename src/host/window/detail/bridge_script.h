#pragma once
// The page side of the window host's command bridge: the scripts the main
// window's view runs in a script world of their own, where the page's own
// code cannot reach the message handler.
// Thread safety: the scripts are made once, on first use; any thread.

#include <string>

namespace prv::host::window::detail {

// The script world that holds the message handler and the bridge.
inline constexpr const char* k_bridge_world = "pravolin-bridge";
// The message handler's name inside that world.
inline constexpr const char* k_bridge_handler = "pravolin";

// The bridge, for the top frame only: it takes each call the page raises as
// a "prv-bridge-call" event on its window (detail: the JSON text of {id,
// command, args} with args as JSON text), cancels the event so the page
// knows it was taken, posts {command, args, origin, top} to the handler and
// raises the answer envelope as a "prv-bridge-answer" event (detail: the
// JSON text of {id, envelope}). An empty detail is only cancelled: the page
// asks whether the bridge is there.
const std::string& bridge_script();

// For every frame: in a sub-frame it takes calls the same way and answers
// each with a refusal, posting nothing; in the top frame it does nothing.
const std::string& sub_frame_script();

}  // namespace prv::host::window::detail
