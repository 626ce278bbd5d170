/*
 * Answers from a single lstat call whether a path is itself a symbolic link, passing errno on when
 * that fails.
 */
#include "platform/links.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/file_ops.h"
#include "util/sys_error.h"

namespace prv::platform {

Result<bool> is_symbolic_link(const std::filesystem::path& path) {
    struct stat info {};
    if (op_lstat(path.c_str(), &info) != 0) return fail(util::os_error(errno));
    return S_ISLNK(info.st_mode);
}

}  // namespace prv::platform
