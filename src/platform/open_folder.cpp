/*
 * Turns a folder into a percent-encoded file URI and hands it to xdg-open in a process of its own.
 * The opener makes the path absolute and normalises it first, because file_uri only encodes the
 * bytes it is given and puts the scheme in front. Once the spawn succeeds the caller gets its
 * answer, while a detached thread waits for the child.
 */
#include "platform/open_folder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "util/sys_error.h"

extern char** environ;

namespace prv::platform {

std::string file_uri(const std::filesystem::path& absolute_path) {
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : absolute_path.native()) {
        // Unsigned, so that byte 0xC3 gives the indexes 12 and 3 and comes out as %C3; a negative
        // char would index outside k_hex.
        const auto b = static_cast<unsigned char>(c);
        const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~' || b == '/';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += k_hex[b >> 4];
            uri += k_hex[b & 0x0F];
        }
    }
    return uri;
}

Result<void> open_folder_in_file_manager(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
    if (error) return fail(util::os_error(error.value()));
    std::string program = "xdg-open";
    std::string uri = file_uri(absolute.lexically_normal());
    std::vector<char*> argv = {program.data(), uri.data(), nullptr};

    pid_t child = 0;
    // posix_spawnp returns the error number itself, so rc is reported and not errno.
    const int rc = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return fail(util::os_error(rc));
    // The handler is not followed, but it must not linger as a zombie.
    std::thread([child] {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace prv::platform
