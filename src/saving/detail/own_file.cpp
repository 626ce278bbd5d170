#include "saving/detail/own_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "saving/detail/opened_file.h"
#include "util/path_rules.h"

namespace prv::saving::detail {

Removal remove_own_file_at(int folder_fd, const std::string& name,
                           const std::function<bool(const struct stat&)>& is_ours) {
    struct stat info {};
    if (platform::op_fstatat(folder_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Removal::absent : Removal::failed;
    }
    if (!S_ISREG(info.st_mode) || !is_ours(info)) return Removal::not_ours;
    // The window left between the check and the removal is these two calls
    // wide (the platform has no unlink by handle); unlinkat itself never
    // follows a link at the name.
    if (platform::op_unlinkat(folder_fd, name.c_str()) != 0) {
        return errno == ENOENT ? Removal::absent : Removal::failed;
    }
    return Removal::removed;
}

Removal remove_own_file(const std::string& path, const platform::FileIdentity& ours) {
    const auto name = util::path_file_name(path);
    const auto parent = util::path_parent(path);
    if (!name || !parent) return Removal::failed;
    const std::string folder = parent->empty() ? std::string(".") : std::string(*parent);
    const Descriptor folder_fd(platform::op_open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (folder_fd.get() < 0) return Removal::failed;
    return remove_own_file_at(folder_fd.get(), std::string(*name),
                              [&ours](const struct stat& info) { return platform::identity_of(info) == ours; });
}

}  // namespace prv::saving::detail
