#pragma once
// The settings store: one AppSettings record in `settings.json` inside the
// settings folder, with `settings.backup.json` (the last good file that a
// save replaced), quarantine of unreadable files as
// settings.malformed.<uuid>.json, recovery from the backup or from leftover
// ".tmp" candidates, and publishing through a temporary file and one rename.
// Settings are not cached: every load reads the file, every save writes it.
// Thread safety: every operation may be called from any thread; they
// serialise on one process-wide lock. An operation that ends abnormally
// (an exception) while holding it poisons it: every later load, save,
// update and repair fails with "Settings lock is poisoned".

#include <filesystem>
#include <functional>
#include <optional>

#include "model/settings.h"
#include "util/result.h"

namespace prv::model {

// The settings folder, set once (by the working-folder set-up). Answers
// false and keeps the first value when it was already set.
bool set_settings_store_folder(const std::filesystem::path& folder);
// The settings folder, when set.
std::optional<std::filesystem::path> settings_store_folder();

// The current record: `settings.json` when it reads; otherwise (after
// setting a malformed file aside) the backup, then the newest leftover
// candidate that reads, then the default record (not written). Errors: the
// lock or wait texts, a read failure other than "not found" as the system's
// text, or a failed set-aside, write or restore.
Result<AppSettings> load_settings_file();

// Publishes the record: the old `settings.json` is copied to
// `settings.backup.json` only when it reads as settings; a record whose
// written form would not read back is refused with the checked writer's
// text ("Settings were not saved: ...") and nothing changes; a failure at
// any point leaves `settings.json` whole (old or new) and no temporary file.
Result<void> save_settings_file(AppSettings settings);

// Saves the default record.
Result<void> reset_settings_to_defaults();

// What an update starts from when the load fails.
enum class OnLoadFailure { fail, use_defaults };

// Read-modify-write under one hold of the lock, so that no other save can
// fall between the load and the save: loads as load_settings_file, applies
// `change`, saves as save_settings_file. Answers the saved record.
Result<AppSettings> update_settings_file(const std::function<void(AppSettings&)>& change,
                                         OnLoadFailure on_load_failure = OnLoadFailure::fail);

// Checks `settings.json`: "missing" (nothing written), "valid", or
// "repaired" after setting the file aside under a fresh
// settings.malformed.<uuid>.json name and writing the default record.
Result<SettingsRepairReport> repair_settings_file();

}  // namespace prv::model
