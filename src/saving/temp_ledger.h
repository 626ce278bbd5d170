#pragma once
// The ledger of the temporary files this application creates in a user's
// folders (the ".pravolin_XXXXXX.tmp" files of the no-overwrite writer).
// Each one is recorded in the application data folder, flushed to the
// device, before it is created, and marked done once its name is gone
// (moved into place or removed) and that is durable too. A process killed in
// between leaves its ledger behind, and the next start and the next export
// remove exactly the leftovers it names, never anything else.
//
// Every process writes its own ledger, a file "<random>.ledger" in the
// folder "temp_file_ledgers" under the application data folder, and holds an
// exclusive lock (flock) on it for as long as it lives, so a ledger that
// nobody holds belongs to a process that has ended. The ledger is emptied
// whenever nothing is in flight and rewritten with only the open entries
// when it grows past a bound, so it stays small however long the process
// runs. A leftover whose folder cannot be reached (a drive not plugged in) is
// carried over to the next sweep for 30 days.
// Thread safety: every function may be called from any thread. The
// process's ledger has a lock for its entries and one for its flushes, and
// the choice of ledger one more; no two are ever held at once.

#include <cstddef>
#include <filesystem>
#include <optional>

namespace prv::saving {

// The ledgers' folder under the application data folder.
inline constexpr const char* k_temp_ledger_folder_name = "temp_file_ledgers";

// Fixes the ledgers' folder as <data_folder>/temp_file_ledgers (created on
// first use). Set once, by the setup hook; later calls are ignored. Until it
// is set nothing is recorded and sweeps do nothing.
void set_temp_ledger_dir(const std::filesystem::path& data_folder);

// Removes the leftovers that the ledgers of ended processes record, and those
// ledgers. A recorded name is removed only when all of these hold: its file
// name has the writer's pattern (".pravolin_", six letters or digits,
// ".tmp"); its folder is the very folder recorded (device and inode, when
// the ledger got as far as recording them); it is a regular file, not a
// link, owned by this user; and it is the very file recorded (device and
// inode), or, when the process ended before recording which file it was, an
// empty file that no other name links to. Answers the number of files removed. Never fails:
// what cannot be examined is left (and, when its folder is unreachable,
// carried over).
std::size_t sweep_recorded_temp_files();

// For tests: uses <data_folder>/temp_file_ledgers, or nothing, in place of
// the folder set once; this process's ledger starts afresh.
void replace_temp_ledger_dir_for_testing(const std::optional<std::filesystem::path>& data_folder);

}  // namespace prv::saving
