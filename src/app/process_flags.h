#pragma once
// The command layer's own process-wide switch: the folder-picker-open guard,
// false at launch. The diagnostics consent and the cancel request live in
// runtime/process_flags.h, where lower subsystems reach them.
// Thread safety: a plain atomic; every access is sequentially consistent.

#include <atomic>

namespace prv::app {

// True while a folder dialog of `select_vault_folder` is open.
std::atomic<bool>& folder_picker_open();

}  // namespace prv::app
