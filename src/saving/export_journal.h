#pragma once
// The export journal: `exported_paths.json` in the application data folder
// remembers which files the application saved into the user's folders, so
// that a folder scan can leave out its own earlier output. Saving one result
// adds its final path, a batch export adds all its final paths at once;
// failures of the journal never fail a save.
// Thread safety: every function may be called from any thread. Writes are
// serialised by one process-wide lock (the file is re-read and replaced
// whole on every write, so two unserialised writers could drop each other's
// keys); readers take no lock and always see a whole file, old or new, as
// the file is replaced in one step.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "util/result.h"

namespace prv::saving {

// The journal's file name inside its folder.
inline constexpr const char* k_export_journal_file_name = "exported_paths.json";
// The newest this many keys are kept.
inline constexpr std::size_t k_export_journal_max_paths = 20000;

// A set of path keys as read from a journal.
using ExportedPathSet = std::unordered_set<std::string>;

// Stores the journal folder (the application data folder) unless one is
// stored already, in which case the call does nothing. Creates nothing.
void set_export_journal_dir(const std::filesystem::path& folder);
// The stored journal folder, if any.
std::optional<std::filesystem::path> export_journal_dir();
// For tests: replaces the stored folder (or clears it with nullopt).
void replace_export_journal_dir_for_testing(std::optional<std::filesystem::path> folder);

// The key a path is stored under: its text exactly (bytes that are not
// UTF-8 become U+FFFD). Letter case counts: on a file system that tells it
// apart, Shoe.jpg and shoe.jpg are two photos, and the export of one must
// never hide the other from a folder scan.
std::string normalize_path_key(std::string_view path);

// The key journals written by earlier versions stored: the text with every
// "/" replaced by "\" and then lower-cased with full Unicode lower-casing.
// Such a key holds no "/", while the key of an absolute path always does,
// so the two forms never meet in one set.
std::string folded_path_key(std::string_view path);

// Adds the keys of `paths` to `folder`'s journal: empty keys are left out
// (none left: success without touching the disk); a stored key equal to a
// new one is removed and the new keys are appended in the order given; only
// the newest 20,000 are kept. The file is written pretty-printed as
// {"version": 1, "paths": [...]} through a temporary file ".tmp" plus six
// random characters, flushed and renamed over the old file; every failure
// leaves the old file as it was and no temporary file behind. Errors: the
// system's text (creation and write failures followed by " at path " and
// the quoted path), "Refusing to publish invalid history JSON: …".
Result<void> write_exported_paths(const std::filesystem::path& folder, std::span<const std::string> paths);

// Adds one path to the journal in the stored journal folder. Does nothing
// for an empty text or when no folder is stored. A failure is written to
// standard error as "[pravolin] export history record failed (informational
// only): <error>" and otherwise ignored.
void record_exported_paths(std::string_view path);

// The keys stored in `folder`'s journal, as they are stored (not normalised
// again). Accepts the object form and a bare JSON array of strings; a
// missing, unreadable or malformed file gives the empty set.
ExportedPathSet read_exported_paths(const std::filesystem::path& folder);

// Whether the key of `path` is in `set`, or its folded key (a journal
// written by an earlier version); false for an empty set.
bool path_in_exported_set(std::string_view path, const ExportedPathSet& set);

}  // namespace prv::saving
