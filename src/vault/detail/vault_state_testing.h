#pragma once
// Test-only access to the vault's process-wide state.

#include <functional>

#include "vault/vault_state.h"

namespace prv::vault::detail {

// Makes vault_now answer `clock()` (an empty function restores the system
// clock).
void set_vault_clock_for_testing(std::function<FileTime()> clock);
// The state as at launch: default configuration, no bypass window.
void reset_vault_state_for_testing();

}  // namespace prv::vault::detail
