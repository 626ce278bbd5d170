#pragma once
// The bodies of the vault's configuration commands: `get_vault_status`,
// `set_vault_settings`, `get_backup_history`, `request_bypass` and
// `check_bypass_status`, each answering the compact JSON text of its answer.
// The answers are generic objects: keys in ascending byte order, nested
// time objects included.
// Thread safety: every function may be called from any thread; none holds
// the vault lock and the settings lock at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/vault.h"
#include "util/result.h"

namespace prv::vault {

// {"enabled","history_count","last_verified","path","verification_method"}
// from the in-memory configuration. Cannot fail.
std::string get_vault_status();

// "size", "checksum" or "full" in any letter case (full Unicode
// lower-casing); any other text fails with "Unknown verification method
// \"<text>\". Choose size, checksum or full.".
Result<model::VerificationMethod> parse_verification_method(std::string_view text);

// Sets the three vault fields it is given in `settings.json` (one
// read-modify-write of the store; a file that cannot be loaded is refused
// with the store's text rather than replaced by defaults), with the
// in-memory `last_verified` when it is newer than the file's (the time of a
// verify_vault_now since the launch), and then the three fields in memory.
// `backup_path` is kept exactly as given; none clears it. Fails, changing
// nothing, with the method's refusal, check_backup_folder's refusal of the
// path, or the store's text. Answers "null".
Result<std::string> set_vault_settings(bool enabled, const std::optional<std::string>& backup_path,
                                       std::string_view verification_method);

// The in-memory history, newest first, at most `limit` entries (all when
// none), as a JSON array of {"backup_path","error","method",
// "original_path","success","verified_at"}. Cannot fail.
std::string get_backup_history(std::optional<std::uint64_t> limit);

// Opens a fresh 300-second bypass window; answers "null".
std::string request_bypass_command();

// {"active","remaining_seconds"}. Cannot fail.
std::string check_bypass_status_command();

}  // namespace prv::vault
