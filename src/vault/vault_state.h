#pragma once
// The vault's process-wide state (`VAULT_STATE`): the vault configuration as
// the running program knows it, with its backup history and last
// verification time, and the short backup bypass window; plus the clock the
// vault reads its times from.
// Thread safety: every function may be called from any thread. One mutex
// guards the whole state; it is held only to copy or change the values,
// never while a file is read or written, and never together with the
// settings lock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model/vault.h"

namespace prv::vault {

// A point in time as 100-nanosecond intervals since 1 January 1601 UTC.
using FileTime = std::int64_t;
inline constexpr FileTime k_ticks_per_second = 10'000'000;
// How long a requested bypass lasts.
inline constexpr FileTime k_bypass_ticks = 300 * k_ticks_per_second;

// The precise system time (or the test clock, when one is installed).
FileTime vault_now();
// The time as the records store it: whole seconds and nanoseconds since
// 1970; times before 1970 give the epoch itself.
model::SystemTime to_system_time(FileTime time);

// A copy of the configuration, history included.
model::VaultConfig get_vault_config();
// Replaces the configuration whole.
void replace_vault_config(model::VaultConfig config);
// Changes the configuration in place under the lock, so that no other
// change (a backup recording its copies) falls between reading and writing
// it. `change` must not call back into the vault state.
void update_vault_config(const std::function<void(model::VaultConfig&)>& change);

// The vault part of `settings.json` becomes the configuration, so that the
// state reports what the automatic backup will do. Run once at start-up;
// a file that cannot be loaded leaves the defaults in place.
void load_vault_state_from_settings();
// Back to the default configuration (the settings were reset); the bypass
// window is not a setting and stays as it is.
void reset_vault_config();

// The most records a backup history keeps (about 330 bytes each in
// `settings.json`, which is read at every start and rewritten after every
// backup).
inline constexpr std::size_t k_backup_history_limit = 500;

// Appends `added` to `history`, in order, and bounds it. Verification only
// ever looks for the newest successful copy of a staged file in a folder,
// so a successful added record replaces the older records of the same
// staged file in the same folder; then the oldest records go until k_backup_history_limit
// remain, never one of `added`.
void append_backup_records(std::vector<model::BackupRecord>& history, std::span<const model::BackupRecord> added);

// append_backup_records on the in-memory history.
void append_backup_history(std::span<const model::BackupRecord> records);
// Sets `last_verified` to `time`.
void set_last_verified(model::SystemTime time);

// Opens a fresh bypass window of k_bypass_ticks from now.
void request_bypass();

struct BypassStatus {
    bool active = false;
    std::uint64_t remaining_seconds = 0;
    friend bool operator==(const BypassStatus&, const BypassStatus&) = default;
};
// Whether the window is open (requested and strictly before its end) and
// the whole seconds left in it (0 when there is none or it has ended).
BypassStatus check_bypass_status();

}  // namespace prv::vault
