#pragma once
// Error reports of the running process: the one-time set-up of the
// process-wide client on the first enable, its binding to a thread, the
// before-send hook, and the capture of faults: an exception that reaches the
// fence of a worker pool or of the command dispatcher, and std::terminate
// (which is where an exception escaping any other thread ends).
// The endpoint and key come from the build settings PRV_ERROR_REPORT_ENDPOINT
// and PRV_ERROR_REPORT_KEY; both are empty by default, and with an empty
// endpoint no client is ever set up and nothing is ever sent.
// Thread safety: every function may be called from any thread.

#include <optional>

#include "util/json.h"

namespace prv::diagnostics {

// Sets up the process-wide client once per process (later calls do nothing)
// and binds it to the calling thread. Nothing is set up when the endpoint is
// empty; an endpoint or key the client refuses writes one line on standard
// error and sets up nothing. No failure reaches the caller.
void init_error_reporting();

// Binds the process-wide client, once set up, to the calling thread, so that
// faults on this thread are reported through it.
void bind_error_reporter_to_current_thread();

// The client's before-send hook: answers what scrub_error_event answers.
std::optional<util::json::Tree> error_report_before_send(util::json::Tree event);

}  // namespace prv::diagnostics
