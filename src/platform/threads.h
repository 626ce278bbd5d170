#pragma once
// Thread names and priority for the calling thread.
// Thread safety: each call affects only the calling thread.

#include <string_view>

namespace prv::platform {

// Names the calling thread (visible in debuggers and /proc); names longer
// than 15 bytes are cut. Failures are ignored.
void set_current_thread_name(std::string_view name);

// Lowers the calling thread to below-normal priority (nice 5 on its thread
// id). A failure is ignored.
void set_current_thread_below_normal_priority();

// The calling thread's nice value (for tests and diagnostics).
int current_thread_nice();

}  // namespace prv::platform
