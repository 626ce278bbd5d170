#pragma once
// A view into the process-wide error-reporting state, for tests.
// Thread safety: as reporting.h.

#include <cstddef>

#include "diagnostics/client.h"

namespace prv::diagnostics::detail {

// Replaces the build settings for the set-up; must come before the first
// init_error_reporting to have an effect. The before-send hook is always
// error_report_before_send.
void use_client_options(ClientOptions options);

// The process-wide client, none before it was set up.
ErrorReporter* process_error_reporter();

// The client bound to the calling thread, none when nothing was bound here.
ErrorReporter* error_reporter_bound_to_current_thread();

// How many clients were set up in this process (0 or 1).
std::size_t error_reporter_setups();

}  // namespace prv::diagnostics::detail
