#include "saving/folder_queries.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/folders.h"
#include "util/path_rules.h"
#include "util/text.h"

namespace prv::saving {

namespace {

// Calls `visit` with each entry name of the folder (not "." and ".."), in
// listing order, until it answers false. A folder that cannot be opened
// visits nothing; a listing error ends the walk.
template <typename Visit>
void for_each_entry(const std::string& folder, Visit visit) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!visit(name)) break;
    }
    ::closedir(listing);
}

}  // namespace

bool folder_has_files(std::string_view path) {
    const std::string folder(path);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    bool found = false;
    for_each_entry(folder, [&](std::string_view) {
        found = true;
        return false;
    });
    return found;
}

std::vector<std::string> check_existing_files(std::string_view destination) {
    const std::string folder(destination);
    std::vector<std::string> names;
    for_each_entry(folder, [&](std::string_view name) {
        struct stat info {};
        const std::string full = util::path_join(folder, name);
        if (::stat(full.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(util::lossy_utf8(name));
        return true;
    });
    return names;
}

Result<std::string> downloads_folder() {
    auto folder = platform::user_known_folder(platform::KnownFolder::downloads);
    if (!folder) return fail("Downloads folder not found");
    return util::lossy_utf8(folder->native());
}

}  // namespace prv::saving
