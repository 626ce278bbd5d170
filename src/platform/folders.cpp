#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace prv::platform {

namespace {

std::string home_from_password_database() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

}  // namespace

Result<std::filesystem::path> application_data_folder() {
    return application_data_folder([](const char* name) -> const char* { return std::getenv(name); });
}

Result<std::filesystem::path> application_data_folder(const EnvLookup& env) {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if (const char* data_home = env("XDG_DATA_HOME"); data_home != nullptr && data_home[0] == '/') {
        return std::filesystem::path(data_home) / k_app_identifier;
    }
    std::string home;
    if (const char* value = env("HOME"); value != nullptr && value[0] == '/') home = value;
    if (home.empty()) home = home_from_password_database();
    if (home.empty()) return fail("Could not find the application data folder");
    return std::filesystem::path(home) / ".local" / "share" / k_app_identifier;
}

}  // namespace prv::platform
