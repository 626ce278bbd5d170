#include "saving/detail/opened_file.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "util/sys_error.h"

namespace prv::saving::detail {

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
    if (static_cast<std::size_t>(n) == target.size()) return fail(util::os_error(ENAMETOOLONG));
    target.resize(static_cast<std::size_t>(n));
    return target;
}

bool strictly_inside(std::string_view child, std::string_view root) {
    if (root.empty()) return false;
    if (root == "/") return child.size() > 1 && child.front() == '/';
    return child.size() > root.size() + 1 && child.starts_with(root) && child[root.size()] == '/';
}

}  // namespace prv::saving::detail
