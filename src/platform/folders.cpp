/*
 * Works out the paths of the home, Downloads, Pictures and application data folders from the
 * environment, the password database and the user-dirs.dirs file. The overloads without a lookup
 * pass in std::getenv; the others take any lookup, and both follow the same path. The home folder
 * is needed first in most cases, and an empty string from the internal helpers means that none is
 * known, which the public functions turn into an error.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string_view>
#include <vector>

namespace prv::platform {

namespace {

std::string home_from_password_database() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when the system sets no limit, so a size is chosen here.
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is not an error for getpwuid_r: it returns 0 and leaves `found`
    // null, hence both tests.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return {};
    }
    // The text lies in `buffer`; returning a std::string copies it before the buffer goes away.
    return found->pw_dir;
}

std::string home_folder(const EnvLookup& env) {
    // An unset, empty or relative HOME falls through to the password database.
    if (const char* value = env("HOME"); value != nullptr && value[0] == '/') return value;
    return home_from_password_database();
}

// The value of `key` in a user-dirs.dirs file: KEY="$HOME/rest" or
// KEY="/absolute", with backslash escapes; none when absent or relative.
std::optional<std::string> user_dirs_entry(const std::filesystem::path& file, std::string_view key,
                                           const std::string& home) {
    // A file that cannot be opened yields no lines, and so no entry.
    std::ifstream in(file);
    std::string line;
    // Overwritten by each valid line, so the last one wins.
    std::optional<std::string> found;
    while (std::getline(in, line)) {
        std::string_view rest = line;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        // The key must be followed directly by =", which also rules out longer keys, comments and
        // blanks around the sign.
        if (!rest.starts_with(key) || rest.substr(key.size()).rfind("=\"", 0) != 0) continue;
        rest.remove_prefix(key.size() + 2);
        std::string value;
        bool closed = false;
        for (std::size_t i = 0; i < rest.size(); ++i) {
            // The escaped character is taken as it is, so \" does not end the value.
            if (rest[i] == '\\' && i + 1 < rest.size()) {
                value += rest[++i];
            } else if (rest[i] == '"') {
                closed = true;
                break;
            } else {
                value += rest[i];
            }
        }
        if (!closed) continue;
        if (value.starts_with("$HOME")) {
            const std::string_view tail = std::string_view(value).substr(5);
            // Accepts "$HOME" alone or followed by a slash. "$HOMEWORK/x" leaves the tail "WORK/x"
            // and is skipped, while "$HOME/Files" with home /home/me gives /home/me/Files.
            if (!tail.empty() && tail.front() != '/') continue;
            found = home + std::string(tail);
        } else if (value.starts_with("/")) {
            found = value;
        }
    }
    return found;
}

}  // namespace

Result<std::filesystem::path> user_known_folder(KnownFolder folder) {
    return user_known_folder(folder, [](const char* name) -> const char* { return std::getenv(name); });
}

Result<std::filesystem::path> user_known_folder(KnownFolder folder, const EnvLookup& env) {
    const std::string home = home_folder(env);
    if (home.empty()) return fail("Could not find the home folder");
    if (folder == KnownFolder::home) return std::filesystem::path(home);
    std::filesystem::path config = std::filesystem::path(home) / ".config";
    if (const char* value = env("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') config = value;
    // The home case has already returned, so anything but downloads is pictures.
    const bool downloads = folder == KnownFolder::downloads;
    if (auto entry = user_dirs_entry(config / "user-dirs.dirs", downloads ? "XDG_DOWNLOAD_DIR" : "XDG_PICTURES_DIR", home)) {
        return std::filesystem::path(*entry);
    }
    return std::filesystem::path(home) / (downloads ? "Downloads" : "Pictures");
}

Result<std::filesystem::path> application_data_folder() {
    return application_data_folder([](const char* name) -> const char* { return std::getenv(name); });
}

Result<std::filesystem::path> application_data_folder(const EnvLookup& env) {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if (const char* data_home = env("XDG_DATA_HOME"); data_home != nullptr && data_home[0] == '/') {
        // Needs no home folder, so this succeeds even where none is known.
        return std::filesystem::path(data_home) / k_app_identifier;
    }
    const std::string home = home_folder(env);
    if (home.empty()) return fail("Could not find the application data folder");
    return std::filesystem::path(home) / ".local" / "share" / k_app_identifier;
}

}  // namespace prv::platform
