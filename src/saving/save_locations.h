#pragma once
// Before the user saves: can this folder take files (a real write probe),
// and which folders should be offered as destinations.
// Thread safety: re-entrant; each probe uses its own file.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/saving.h"

namespace prv::saving {

// The text a probe file holds.
inline constexpr std::string_view k_probe_text = "pravolin-write-probe";

enum class CreateMissing { no, yes };

// Probes `path` in order, the first failing step naming the category: empty
// path -> invalid_path; an existing regular file (links followed) ->
// path_is_file; with CreateMissing::yes and nothing there, the folder chain
// is created (failure: create_failed); not an existing folder ->
// invalid_path; a new file ".tmp" plus six random characters is created and
// written with "pravolin-write-probe" (write_failed), flushed to the device
// (sync_failed), closed and deleted (delete_failed). After a failed write or
// flush the probe file is deleted. Only full success is writable.
model::WriteProbeResult probe_write_access(std::string_view path, CreateMissing create);

// Where the candidate folders come from; each lookup answers nothing when it
// fails. default_location_sources() reads the settings file and the user's
// XDG folders.
struct LocationSources {
    // The settings' `output_folder` (nothing when the settings cannot be
    // loaded or hold none; an empty text is a value).
    std::function<std::optional<std::string>()> saved_output_folder;
    std::function<std::optional<std::string>()> pictures;
    std::function<std::optional<std::string>()> downloads;
};
LocationSources default_location_sources();

// The suggested destinations, in order: "Saved output folder", "Pictures",
// "Downloads", then one "Source folder" per source path (the parent folder of
// an absolute path that exists, is not a folder, and neither it nor any
// folder above it is a symbolic link). A candidate whose path, lower-cased,
// equals an earlier one's is dropped. Each is probed without creating
// anything (a missing path through its parent folder; no parent: not
// writable), and the first writable one is recommended.
std::vector<model::SaveLocation> discover_save_locations(const std::optional<std::vector<std::string>>& source_paths,
                                                         const LocationSources& sources);

}  // namespace prv::saving
