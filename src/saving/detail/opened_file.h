#pragma once
// Internal to saving: where an open descriptor or a path really lies, for
// the checks that a file being saved is a plain file inside the working
// output folder.
// Thread safety: re-entrant.

#include <string>
#include <string_view>

#include "util/result.h"

namespace prv::saving::detail {

// The canonical path of `path` (every link and "."/".." resolved); errors
// are the system's, errno as `kind`.
Result<std::string> canonical_path(const std::string& path);

// The path the open descriptor refers to now, as the kernel reports it (a
// file removed since it was opened ends in " (deleted)").
Result<std::string> descriptor_path(int fd);

// Whether `child` lies strictly below `root` (both canonical): `root`
// followed by "/" and at least one more component.
bool strictly_inside(std::string_view child, std::string_view root);

}  // namespace prv::saving::detail
