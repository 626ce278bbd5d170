#pragma once
// Internal to saving: removing a file that this application wrote, judged
// by what the name holds at the moment of removal, so that a name another
// program has taken over since is never removed in our place.
// Thread safety: re-entrant.

#include <sys/stat.h>

#include <functional>
#include <string>

#include "platform/file_ops.h"

namespace prv::saving::detail {

enum class Removal {
    removed,
    absent,      // nothing stands at the name
    not_ours,    // something else stands there now, left as it is
    failed,      // the name could not be examined or removed
};

// Removes `name` inside the open folder `folder_fd` (never following a link
// at the name) only when it is a regular file that `is_ours` accepts by its
// attributes.
Removal remove_own_file_at(int folder_fd, const std::string& name,
                           const std::function<bool(const struct stat& info)>& is_ours);

// The same for a path: its folder is opened, following links as the writer
// that made the file did.
Removal remove_own_file(const std::string& path, const platform::FileIdentity& ours);

}  // namespace prv::saving::detail
