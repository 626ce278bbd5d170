#pragma once
// The path-length guard every saving step applies before it touches a user
// folder (the writer's target and numbered names, the file being saved, the
// export's destination and subfolders, the vault's backup destinations).
// Thread safety: re-entrant; no file system access.

#include <cstddef>
#include <string_view>

#include "util/result.h"

namespace prv::saving {

// The longest whole path accepted, in UTF-16 code units.
inline constexpr std::size_t k_max_path_utf16_units = 240;

// Accepts a path of at most 240 UTF-16 code units, counted on its text
// (bytes that are not UTF-8 become U+FFFD first; a character outside the
// Basic Multilingual Plane counts as two units). Refuses a longer one with
// "Path is too long (<units>): '<path>'. Move your files closer to the root
// drive (e.g. C:\Images) and try again." (the path in its text form). The
// refusal's `kind` is 0; saving steps turn it into a save error of kind
// path_too_long with this message.
Result<void> check_path_length(std::string_view path);

}  // namespace prv::saving
