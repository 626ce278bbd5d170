/*
 * Tests whether a folder takes files by really writing one, and uses that to rate a list of
 * suggested destinations. discover_save_locations first gathers candidates from the lookups in
 * LocationSources and from the source paths, dropping repeats, and only then probes them in list
 * order. The three lookups must be set, as each is called without a test for being empty;
 * default_location_sources fills them all.
 */
#include "saving/save_locations.h"

#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>

#include "model/settings_store.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "util/path_rules.h"
#include "util/text.h"

namespace prv::saving {

namespace {

using model::ProbeCategory;

// Derives the flag from the category, so the two can never disagree.
model::WriteProbeResult verdict(ProbeCategory category) {
    return {category == ProbeCategory::writable, category};
}

// Follows links, and counts every stat failure as absent, one for lack of permission included.
bool exists(const std::string& path) {
    struct stat info {};
    return platform::op_stat(path.c_str(), &info) == 0;
}

// A source photo's folder is offered only when the photo is reached
// without any link on the way: every component from the root down, the file
// itself included, must be examinable and not a link.
std::optional<std::string> source_folder(const std::string& path) {
    if (!path.starts_with("/")) return std::nullopt;
    // Climbs one parent at a time: for /a/b/c.jpg it examines c.jpg, then b, then a, until
    // path_parent has no more to give.
    std::string current = path;
    bool is_file_itself = true;
    for (;;) {
        struct stat info {};
        // lstat describes a link itself, where stat would follow it and hide it.
        if (platform::op_lstat(current.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return std::nullopt;
        if (is_file_itself && S_ISDIR(info.st_mode)) return std::nullopt;
        is_file_itself = false;
        const auto parent = util::path_parent(current);
        if (!parent) break;
        current = std::string(*parent);
    }
    const auto parent = util::path_parent(path);
    if (!parent) return std::nullopt;
    return std::string(*parent);
}

std::optional<std::string> known_folder(platform::KnownFolder which) {
    auto folder = platform::user_known_folder(which);
    if (!folder) return std::nullopt;
    return util::lossy_utf8(folder->native());
}

}  // namespace

model::WriteProbeResult probe_write_access(std::string_view path_in, CreateMissing create) {
    if (path_in.empty()) return verdict(ProbeCategory::invalid_path);
    const std::string path(path_in);
    struct stat info {};
    const bool present = platform::op_stat(path.c_str(), &info) == 0;
    if (present && S_ISREG(info.st_mode)) return verdict(ProbeCategory::path_is_file);
    if (create == CreateMissing::yes && !present) {
        if (!platform::create_folder_chain(path)) return verdict(ProbeCategory::create_failed);
    }
    // Asked again because the folder may have been created just above, after info was last filled.
    if (platform::op_stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return verdict(ProbeCategory::invalid_path);

    auto probe = platform::create_temp_file(path, ".tmp", "");
    if (!probe) return verdict(ProbeCategory::write_failed);
    // For failures while the descriptor is still open; the normal end below closes and deletes by
    // itself, so the two must not both run.
    const auto discard = [&] {
        platform::op_close(probe->fd);
        platform::op_unlink(probe->path.c_str());
    };
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(k_probe_text.data()),
                                             k_probe_text.size());
    if (!platform::write_all(probe->fd, text)) {
        discard();
        return verdict(ProbeCategory::write_failed);
    }
    if (platform::op_fsync(probe->fd) != 0) {
        discard();
        return verdict(ProbeCategory::sync_failed);
    }
    // Both steps run before either result is tested, so a failed close still deletes the probe
    // file.
    const bool closed = platform::op_close(probe->fd) == 0;
    const bool deleted = platform::op_unlink(probe->path.c_str()) == 0;
    if (!closed || !deleted) return verdict(ProbeCategory::delete_failed);
    return verdict(ProbeCategory::writable);
}

LocationSources default_location_sources() {
    LocationSources sources;
    sources.saved_output_folder = []() -> std::optional<std::string> {
        // The settings are read when the lookup is called, not when the sources are built.
        auto settings = model::load_settings_file();
        if (!settings) return std::nullopt;
        return settings->output_folder;
    };
    sources.pictures = [] { return known_folder(platform::KnownFolder::pictures); };
    sources.downloads = [] { return known_folder(platform::KnownFolder::downloads); };
    return sources;
}

std::vector<model::SaveLocation> discover_save_locations(const std::optional<std::vector<std::string>>& source_paths,
                                                         const LocationSources& sources) {
    std::vector<model::SaveLocation> locations;
    std::unordered_set<std::string> seen;
    const auto add = [&](const char* label, const std::string& path) {
        // insert reports false for a repeat, so /home/u/Pictures and /home/u/pictures count as one
        // and the label added first wins.
        if (!seen.insert(util::to_unicode_lower(path)).second) return;
        locations.push_back({label, util::lossy_utf8(path), false, false});
    };
    if (auto folder = sources.saved_output_folder()) add("Saved output folder", *folder);
    if (auto folder = sources.pictures()) add("Pictures", *folder);
    if (auto folder = sources.downloads()) add("Downloads", *folder);
    if (source_paths) {
        for (const std::string& path : *source_paths) {
            if (auto folder = source_folder(path)) add("Source folder", *folder);
        }
    }

    bool recommended = false;
    for (model::SaveLocation& location : locations) {
        if (exists(location.path)) {
            location.writable = probe_write_access(location.path, CreateMissing::no).writable;
        } else if (const auto parent = util::path_parent(location.path)) {
            // A missing folder is judged by its direct parent alone; if that is missing too, the
            // probe answers invalid_path and the entry stays unwritable.
            location.writable = probe_write_access(*parent, CreateMissing::no).writable;
        }
        // List order is preference: with Pictures unwritable and Downloads writable, Downloads is
        // recommended unless an earlier entry was.
        if (location.writable && !recommended) {
            location.recommended = true;
            recommended = true;
        }
    }
    return locations;
}

}  // namespace prv::saving
