#pragma once
// The automatic backup: before a compression run the photos staged in the
// working input folder are copied into the vault's backup folder, each under
// a free name, and every copy is recorded in the backup history; plus the
// test of which folders may hold the backups.
// Thread safety: may run on any thread, beside the vault commands; it takes
// the settings lock and the vault lock (to record), one at a time and
// briefly.

#include <filesystem>
#include <span>

#include "model/vault.h"
#include "util/result.h"

namespace prv::vault {

// Refuses a backup folder the copies could not live in: a relative path
// (the copies would land wherever the process runs) with "The backup folder
// must be a full path: \"<path>\" is relative.", and a folder that is, or
// lies inside, the application data folder (whose working input folder is
// emptied at every run, so the backups would be deleted, or compressed as
// photos of their own) with "The backup folder cannot be inside Pravolin's
// own data folder (<data folder>), where working files are deleted at every
// run. Choose another folder.". Links are resolved as far as the paths
// exist. Without known working folders only the first test applies.
Result<void> check_backup_folder(const std::filesystem::path& folder);

// Copies each file, in order, into `backup_folder` (created with its
// parents first unless the list is empty). A copy never replaces anything
// and never writes through a link: a taken name, or a link at it, moves on
// to "stem (n).ext". Each destination passes the path-length guard first.
// Every copy made is recorded (a BackupRecord with the copy time, `method`
// and success) at the end of `settings.json`'s history and of the in-memory
// one, also when a later file fails; both are bounded as
// append_backup_records says. After the last copy the event
// "auto_backup_completed" {"count","path"} is sent.
// Errors, each ending the backup at that file with the earlier copies kept:
// "Failed to create backup directory: " + system text; "Invalid input file
// name" for a path without a file name; the guard's text; "Failed to copy "
// + file name + ": " + system text (the partial copy is removed).
Result<void> backup_staged_inputs(std::span<const std::filesystem::path> staged_files,
                                  const std::filesystem::path& backup_folder, model::VerificationMethod method);

// The backup step of a compression run, given the vault part of the
// settings the run uses: nothing unless the vault is enabled with a backup
// path; otherwise backs up the working input folder's files into a folder
// check_backup_folder accepts, and writes "Vault backup failed: " + the
// error on standard error when that fails. A bypass window is not
// consulted. The run goes on either way.
void backup_before_compression(const model::VaultConfig& vault);

}  // namespace prv::vault
