#pragma once
// Saving one result: `save_single_compressed_image` copies one compressed
// photo from the working output folder into a file the user chose,
// optionally under a new name the user typed, through the atomic writer, and
// records the saved path in the export journal. Also the rule that turns the
// rename map into a target name valid on Windows, which the batch export
// shares.
// Thread safety: re-entrant; the writer and the journal serialise what they
// must.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "model/saving.h"
#include "saving/atomic_writer.h"
#include "saving/save_errors.h"

namespace prv::saving {

// New file stems chosen by the user, keyed by compressed-file path.
using RenameMap = std::map<std::string, std::string>;

// The largest file `save_single_compressed_image` reads: 200 MiB.
inline constexpr std::uint64_t k_max_saved_file_bytes = 209'715'200;

// The stem of the source photo a compressed file was named after: the file
// name's stem (a name whose only point is its first character is all stem)
// without a final "_compressed" in any letter case. None when the path has
// no file name, the name is not UTF-8, or nothing is left.
std::optional<std::string> source_stem(std::string_view path);

// Whether a stem the user typed may name a file on Windows: no character
// below U+0020 and none of " * / : < > ? \ |; not empty, "." or ".." once
// trimmed of Unicode white space; not ending in a blank or a point; not a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, also with the
// superscript digits ¹ ² ³, compared up to the first point, trailing blanks
// and points dropped, in upper case); at most 255 UTF-16 units.
bool is_valid_windows_stem(std::string_view value);

// The target for `destination` after the rename map: the entry keyed by
// `compressed_path` exactly, else the one entry whose key has the same
// source stem (none or several: no rename); an empty value renames nothing.
// The new name is the value, "." and the destination's extension (the value
// alone without one), in the destination's folder. A value that is not a
// valid Windows stem fails with kind unknown and "The requested filename is
// not valid on Windows.".
Saved<std::string> resolve_requested_name(std::string_view destination, std::string_view compressed_path,
                                          const RenameMap& rename_map);

// The SaveResult of a writer's outcome (its digest is not part of it).
model::SaveResult to_save_result(const AtomicWriteOutcome& outcome);

// The command body. In order: a path holding a NUL is refused before
// anything touches the file system (`compressed_path`: staging_refused,
// "The path of the file to save holds a NUL character, which no path can
// hold."; `destination_path`: path_too_long, "The destination path holds
// …"); the length guard on `compressed_path`; a
// symbolic link there is refused ("Refusing to follow symlink at
// compressed_path: <path>", also when a link is swapped in before the
// open); the file is opened from its folder's handle without following a
// link and without blocking, and must be a regular file of at most 200 MiB
// inside the working output folder, judged by handles (the working output
// folder and the file's folder are opened one component at a time without
// following links, and the file's folder must be that very folder or lie
// below it); otherwise kind staging_refused; its bytes are
// read ("read compressed bytes" errors by the source rule); the target is
// resolved with the rename map; its extension names the format; the writer
// saves it; the final path goes to the export journal (a failure there only
// prints a line).
Saved<model::SaveResult> save_single_compressed_image(std::string_view compressed_path,
                                                      std::string_view destination_path, const RenameMap& rename_map);

// For tests: called with the path of a file about to be read for saving (a
// single save's compressed file, an export's staged output) after its
// checks and before it is opened (nullptr: none).
void set_before_open_hook_for_testing(std::function<void(const std::string& path)> hook);

}  // namespace prv::saving
