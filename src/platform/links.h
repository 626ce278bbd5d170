#pragma once
// The "linked" test: on this platform a linked file or folder is a
// symbolic link, examined with lstat (the link itself, not its target).
// Thread safety: re-entrant.

#include <filesystem>

#include "util/result.h"

namespace prv::platform {

// true when the path itself is a symbolic link; the lstat error (system
// text, errno as kind) when it cannot be examined.
Result<bool> is_symbolic_link(const std::filesystem::path& path);

}  // namespace prv::platform
