#pragma once
// Vault verification: whether each photo staged in the working input folder
// has a sound copy in the backup folder, by equal size, equal SHA-256 digest
// or equal bytes, and the `verify_vault_now` command built on it.
// Thread safety: re-entrant; verify_vault_now takes the settings lock and
// then, separately, the vault lock.

#include <filesystem>
#include <span>
#include <string>

#include "model/vault.h"
#include "util/result.h"

namespace prv::vault {

// The kinds of a failed copy check (Error::kind); the Error's message is
// the check's text.
enum class BackupErrorKind {
    file_missing = 1,       // "Backup file missing: " + copy path
    size_mismatch,          // "Backup size mismatch. Expected: N bytes, Actual: M bytes"
    checksum_mismatch,      // "Backup checksum mismatch. Expected: <hex>, Actual: <hex>"
    corrupted,              // "Backup file corrupted - byte-by-byte comparison failed"
    io,                     // "I/O error: " + system text
};

// The copy that stands for a staged file: the one the newest successful
// history record of that file names inside `backup_folder`, else the plain
// name in the folder. Fails with the I/O kind ("I/O error: Invalid original
// path") for a path without a file name.
Result<std::filesystem::path> expected_backup_copy(const std::filesystem::path& original,
                                                   const std::filesystem::path& backup_folder,
                                                   std::span<const model::BackupRecord> history);

// Checks one copy against its staged file (the expected values are always
// the staged file's). A copy whose metadata cannot be read is missing.
Result<void> verify_backup_copy(const std::filesystem::path& original, const std::filesystem::path& copy,
                                model::VerificationMethod method);

// The body of `verify_vault_now`: reads the vault part of `settings.json`
// (defaults when it cannot be loaded) and checks every staged file against
// its copy with the settings' method, then sets the in-memory
// `last_verified`. Answers {"errors","failed","success","total","verified"},
// or {"failed":0,"message":"No input files to verify","success":true,
// "total":0,"verified":0} when nothing is staged (last_verified unchanged).
// Rejects, before checking anything, with "Vault is not enabled", "Backup
// path not set" or "Backup path does not exist".
Result<std::string> verify_vault_now();

}  // namespace prv::vault
