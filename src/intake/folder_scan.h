#pragma once
// The folder scan for `scan_image_folder`: the files in a folder the user
// chose and in its subfolders, each checked by the per-item check, in name
// order, within budgets of folder entries, checked files and depth, with
// links refused and the application's own earlier exports left out.
// Nothing is written.
// Thread safety: re-entrant; one scan's state belongs to its call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "model/intake.h"
#include "saving/export_journal.h"

namespace prv::intake {

// The command's budgets: folder entries visited over the whole scan, files
// handed to the per-item check, and subfolder levels below the chosen folder.
inline constexpr std::uint64_t k_scan_entry_limit = 10'000;
inline constexpr std::uint64_t k_scan_file_limit = 5'000;
inline constexpr int k_scan_max_depth = 10;

// Scans the folder at `path`. The chosen folder itself answers "unavailable"
// (metadata unreadable), "link_refused" (it or a folder above it is a link)
// or "not_folder" with no files. Otherwise the walk visits each folder's
// entries sorted by name (ASCII letters compared without case, exact bytes
// breaking ties), each folder's listing read only up to what is left of the
// entry budget plus one item, fixed when the listing is read; links are
// listed as "link_refused" results and not followed, entries whose metadata
// cannot be read as "unavailable" results; files the journal set lists are
// counted in skippedPriorExports instead of checked. `files` is sorted by
// path the same way. The category is "incomplete" when some folder or entry
// could not be read, else "complete"; `truncated` when a budget left
// something out.
model::FolderScanResult summarize_scan(std::string_view path, std::uint64_t entry_limit, std::uint64_t file_limit,
                                       const std::optional<saving::ExportedPathSet>& exported);

// The job of `scan_image_folder`: lowers the calling thread to below-normal
// priority (for good; the I/O pool is started first so that its threads keep
// normal priority), reads the journal in `journal_folder` when one is given
// (none: nothing is skipped), and scans with the command's budgets.
model::FolderScanResult scan_image_folder_job(std::string_view path,
                                              const std::optional<std::filesystem::path>& journal_folder);

}  // namespace prv::intake
