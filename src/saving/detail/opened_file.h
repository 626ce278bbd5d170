#pragma once
// Internal to saving: where an open descriptor or a path really lies, for
// the checks that a file being saved is a plain file inside the working
// output folder.
// Thread safety: re-entrant.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_ops.h"
#include "util/result.h"

namespace prv::saving::detail {

// Owns a descriptor and closes it when it goes away.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }

private:
    int m_fd = -1;
};

// The canonical path of `path` (every link and "."/".." resolved); errors
// are the system's, errno as `kind`.
Result<std::string> canonical_path(const std::string& path);

// The path the open descriptor refers to now, as the kernel reports it (a
// file removed since it was opened ends in " (deleted)").
Result<std::string> descriptor_path(int fd);

// Whether `child` lies strictly below `root` (both canonical): `root`
// followed by "/" and at least one more component.
bool strictly_inside(std::string_view child, std::string_view root);

// A folder reached one component at a time without following any link.
struct FolderWalk {
    Descriptor folder;
    // The folders from the start of the walk down to `folder` (itself last),
    // as a ".." step leaves them: the folder's real ancestors on the way.
    std::vector<platform::FileIdentity> chain;
};

// Opens the folder `path` from "/" (or, for a relative path, from the
// current folder) one component at a time with O_DIRECTORY|O_NOFOLLOW, so
// that no component is a link at the moment it is opened. An empty path is
// the current folder. Errors: the system's text with errno as `kind`; a
// component that is a link fails with ELOOP whatever the system answered.
Result<FolderWalk> walk_folder_without_links(std::string_view path);

// Test support: the hook that runs with the path of a file about to be read
// for saving (after its checks, before its open); empty for none.
std::function<void(const std::string& path)>& before_open_hook();

}  // namespace prv::saving::detail
