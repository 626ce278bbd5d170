/*
 * Finds the running executable's path, records a request to restart, and spawns a new process from
 * a given path. The request is only a flag: setting it starts nothing, and a caller has to read it
 * and call relaunch itself.
 */
#include "app/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "util/sys_error.h"

extern char** environ;

namespace prv::app {

namespace {

std::atomic<bool> g_restart{false};

Result<std::filesystem::path> read_executable_link() {
    std::error_code ec;
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec) return fail("cannot find our own executable: " + util::system_error_text(ec.value()));
    constexpr std::string_view k_deleted = " (deleted)";
    // "/opt/app (deleted)" becomes "/opt/app"; a path without the suffix stays as it is.
    if (path.ends_with(k_deleted)) path.resize(path.size() - k_deleted.size());
    return std::filesystem::path(path);
}

}  // namespace

Result<std::filesystem::path> own_executable_path() {
    // Initialised once, even with several threads calling; a failure is kept too, so later calls
    // return the same error without a retry.
    static const Result<std::filesystem::path> path = read_executable_link();
    return path;
}

void request_restart() { g_restart.store(true); }

bool restart_requested() { return g_restart.load(); }

Result<void> relaunch(const std::filesystem::path& executable) {
    posix_spawn_file_actions_t actions;
    if (int rc = posix_spawn_file_actions_init(&actions); rc != 0) {
        return fail("cannot start " + executable.string() + ": " + util::system_error_text(rc));
    }
    // The toolkit's and the web views' descriptors stay ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const std::string program = executable.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // The path is used as given, with no PATH search. The error number comes back as the result,
    // not through errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return fail("cannot start " + program + ": " + util::system_error_text(rc));
    return {};
}

}  // namespace prv::app
