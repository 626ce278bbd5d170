#pragma once
// The staged export commit: saves the compressed photos of a run, each a
// staged output in the working output folder, into the folder the user
// chose. Every staged output is checked to be a plain file inside the
// staging folder that nobody swapped or linked while it was being opened,
// its bytes are read through the handle that passed those checks, its folder
// and name are chosen, the copy is written by the no-overwrite writer, and
// every handled photo is listed in a batch manifest. Staged outputs are
// never changed, moved or deleted.
// Thread safety: re-entrant; one call handles its photos one after another.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/compression.h"
#include "model/saving.h"
#include "saving/save_errors.h"
#include "saving/single_save.h"

namespace prv::saving {

// What the user asked to export: the decoded arguments of
// `export_compressed_images`.
struct ExportArguments {
    // The folder the user chose.
    std::string destination;
    // The photos to save, in the order the outcomes are answered.
    std::vector<model::CompressionResult> results;
    // What the manifest records as `exif_stripped`; none: the settings'
    // `strip_exif`, true when they cannot be read or hold none.
    std::optional<bool> strip_exif;
    RenameMap rename_map;
    // `compressedPath` to a subfolder of the destination (Windows path rules).
    std::map<std::string, std::string> relative_path_map;
};

// The request and the folders of this process it is carried out with.
struct StagedExport : ExportArguments {
    // Where the manifest goes; none: no manifest.
    std::optional<std::filesystem::path> manifest_folder;
    // The working output folder.
    std::filesystem::path staging_folder;
};

// The subfolder a relativePathMap value names, split by Windows rules
// (backslash and slash both separate; "." components are skipped): its
// ordinary components, or none when the value is unsafe (a drive or share
// prefix, a leading separator, a ".." component, or a NUL anywhere).
std::optional<std::vector<std::string>> safe_relative_components(std::string_view value);

// Runs the commit. The destination is checked first: one holding a NUL, or
// one the length guard refuses, fails the whole call with path_too_long
// (nothing written); a staged output's path holding a NUL is that photo's
// staging refusal. Every other failure is one photo's `saveError`, and the
// loop goes on. Answers one outcome per result, in order, and
// `cleanupWarning` false. Manifest failures are only written to standard
// error ("[pravolin] batch manifest directory creation failed …", "[pravolin]
// batch manifest write failed …").
Saved<model::ExportReport> commit_staged_outputs(const StagedExport& job);

// How much the export has in flight at once: photos prepared (read, written
// to their temporary files and flushed) side by side on a few threads before
// they are moved into place, bounded by count and by bytes held. A kill
// leaves at most this many temporary files behind (and the next start
// removes them).
struct InFlightLimit {
    std::size_t photos = 32;
    std::size_t threads = 16;
    std::uint64_t bytes = 64ull * 1024 * 1024;
};

// For the bench and tests: the limit to use (none: the default one).
void set_in_flight_limit_for_testing(std::optional<InFlightLimit> limit);

// The body of the export's blocking job: lowers the calling thread (only
// it) to below-normal priority, leaves it there, and runs the commit.
Saved<model::ExportReport> export_job(const StagedExport& job);

}  // namespace prv::saving
