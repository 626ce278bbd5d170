/*
 * Ties paths and descriptors to real places in the file system. Paths are resolved by name,
 * through realpath, or by descriptor, through the kernel's link in /proc, and strictly_inside
 * compares the resulting texts without touching the disk. The folder walk instead holds each
 * folder open while it opens the next one relative to it, so renaming a folder already passed does
 * not redirect the walk.
 */
#include "saving/detail/opened_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "util/sys_error.h"

namespace prv::saving::detail {

Descriptor::~Descriptor() {
    if (m_fd >= 0) platform::op_close(m_fd);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) platform::op_close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Result<std::string> canonical_path(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) return fail(util::os_error(errno));
    return std::string(resolved.get());
}

Result<std::string> descriptor_path(int fd) {
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) return fail(util::os_error(errno));
    // readlink cuts a long target without reporting it and adds no terminator, so a completely
    // filled buffer is treated as too long rather than as a whole path.
    if (static_cast<std::size_t>(n) == target.size()) return fail(util::os_error(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(n));
    return target;
}

bool strictly_inside(std::string_view child, std::string_view root) {
    if (root.empty()) return false;
    // The root already ends in the separator, so the general test below would look for a second
    // slash and reject "/a".
    if (root == "/") return child.size() > 1 && child.front() == '/';
    // The separator check keeps siblings out: with root "/out", "/out/a" passes, but "/output/a"
    // has 'p' at index 4 and fails. The size test also rejects "/out/" and keeps the index in
    // range.
    return child.size() > root.size() + 1 && child.starts_with(root) && child[root.size()] == '/';
}

namespace {

constexpr int k_folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW;

Result<platform::FileIdentity> identity_of_descriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(util::os_error(errno));
    return platform::identity_of(info);
}

}  // namespace

Result<FolderWalk> walk_folder_without_links(std::string_view path) {
    FolderWalk walk;
    walk.folder = Descriptor(platform::op_open(!path.empty() && path.front() == '/' ? "/" : ".", k_folder_flags));
    if (walk.folder.get() < 0) return fail(util::os_error(errno));
    auto start = identity_of_descriptor(walk.folder.get());
    if (!start) return fail(start.error());
    walk.chain.push_back(*start);

    std::size_t at = 0;
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string component(path.substr(at, end - at));
        at = end + 1;
        // Repeated or trailing slashes give empty components, which are skipped like ".".
        if (component.empty() || component == ".") continue;
        Descriptor next(platform::op_openat(walk.folder.get(), component.c_str(), k_folder_flags));
        if (next.get() < 0) {
            // Kept before the fstatat below, which may overwrite errno.
            int error = errno;
            // Whether a link answers ELOOP or ENOTDIR to O_DIRECTORY|O_NOFOLLOW
            // differs between kernels; callers only need to know it is one.
            if (struct stat info {}; platform::op_fstatat(walk.folder.get(), component.c_str(), &info,
                                                          AT_SYMLINK_NOFOLLOW) == 0 &&
                                     S_ISLNK(info.st_mode)) {
                error = ELOOP;
            }
            return fail(util::os_error(error));
        }
        auto identity = identity_of_descriptor(next.get());
        if (!identity) return fail(identity.error());
        if (component == "..") {
            // The parent of a folder reached without links is its real one.
            walk.chain.pop_back();
            // An empty or mismatching chain means the walk climbed above its start or a folder was
            // moved meanwhile, so the chain restarts at the folder actually opened. For "a/../..",
            // the first ".." leaves just the start folder and the second empties the chain, which
            // then holds only the start's parent.
            if (walk.chain.empty() || walk.chain.back() != *identity) walk.chain.assign(1, *identity);
        } else {
            walk.chain.push_back(*identity);
        }
        // The old folder is closed only now, after the lookups relative to it are finished.
        walk.folder = std::move(next);
    }
    return walk;
}

// Returns a reference to one process-wide function, so assigning through it sets the hook for
// later callers.
std::function<void(const std::string&)>& before_open_hook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

}  // namespace prv::saving::detail
