#pragma once
// Process-wide switches that the commands set and lower subsystems read: the
// diagnostics consent of the running process and the cancel request of
// compression runs. Both are false at launch.
// Thread safety: plain atomics; every access is sequentially consistent.

#include <atomic>

namespace prv::runtime {

// Reports may be sent only while this is true; `set_diagnostics_enabled`
// writes it and the error-report scrubber reads it.
std::atomic<bool>& diagnostics_enabled();

// Raised by `cancel_compression`; cleared and read by the compression runs.
std::atomic<bool>& cancel_requested();

}  // namespace prv::runtime
