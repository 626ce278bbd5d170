#pragma once
// Process-wide switches the commands set: the diagnostics consent of the
// running process, the cancel request of compression runs and the
// folder-picker-open guard. All are false at launch.
// Thread safety: plain atomics; every access is sequentially consistent.

#include <atomic>

namespace prv::app {

// Reports may be sent only while this is true; `set_diagnostics_enabled`
// writes it and the error-report scrubber reads it.
std::atomic<bool>& diagnostics_enabled();

// Raised by `cancel_compression`; cleared and read by the compression runs.
std::atomic<bool>& cancel_requested();

// True while a folder dialog of `select_vault_folder` is open.
std::atomic<bool>& folder_picker_open();

}  // namespace prv::app
