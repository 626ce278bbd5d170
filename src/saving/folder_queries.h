#pragma once
// Small read-only questions the front end asks while the user picks where to
// save: does a folder hold anything, which file names does it hold, where is
// the Downloads folder.
// Thread safety: re-entrant; they only read the file system.

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::saving {

// True when `path` is a folder (a link is followed) whose listing yields at
// least one readable entry of any kind, a subfolder included; false for a
// missing path, a file, a folder that cannot be listed or an empty one.
bool folder_has_files(std::string_view path);

// The names of the regular files (links followed) directly inside
// `destination`, in listing order; subfolders are left out and a folder that
// cannot be listed gives an empty list.
std::vector<std::string> check_existing_files(std::string_view destination);

// The user's Downloads folder as text (neither created nor tested), or the
// error "Downloads folder not found".
Result<std::string> downloads_folder();

}  // namespace prv::saving
