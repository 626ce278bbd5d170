/*
 * Keeps a list of path keys in a JSON file inside one folder and answers whether a path is on it.
 * A write turns the given paths into keys, then under the lock reads the stored list, merges,
 * trims, checks the JSON text and publishes it through a temporary file. record_exported_paths is
 * the entry for a single path; it takes the folder from a process-wide slot and does nothing while
 * that slot is empty. Readers share the parser with the writer but not the lock.
 */
#include "saving/export_journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <vector>

#include "model/saving.h"
#include "platform/file_ops.h"
#include "saving/detail/flushed_temp.h"
#include "util/json.h"
#include "util/set_once.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::saving {

namespace {

util::SetOnce<std::filesystem::path>& journal_dir() {
    static util::SetOnce<std::filesystem::path> dir;
    return dir;
}

// Serialises the read-modify-write of every journal in this process.
std::mutex& journal_write_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::filesystem::path journal_file(const std::filesystem::path& folder) { return folder / k_export_journal_file_name; }

// The stored list, oldest first; anything unreadable is an empty list.
std::vector<std::string> read_stored_list(const std::filesystem::path& folder) {
    auto bytes = platform::read_whole_file(journal_file(folder).native());
    if (!bytes) return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // The object form is tried first, then the bare array. A write puts the object form back, so a
    // bare-array file is converted by the next write that succeeds.
    if (auto file = model::read_exported_paths_bytes(text)) return std::move(file->paths);
    if (auto list = util::json::read_document(text, util::json::read_string_list)) return std::move(*list);
    // Because a write starts from this list, a file that cannot be parsed is replaced by one
    // holding just the new keys.
    return {};
}

// Writes `text` to a fresh temporary file beside the journal, flushes it and
// renames it over the journal in one step.
Result<void> publish(const std::filesystem::path& folder, std::string_view text) {
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) return fail(util::system_error_text(created.value()));

    // The temporary file sits in the journal's own folder because a rename cannot cross file
    // systems.
    auto temp = detail::write_flushed_temp(folder.native(), ".tmp", "", text);
    if (!temp) return fail(temp.error());
    if (platform::op_rename(temp->c_str(), journal_file(folder).c_str()) != 0) {
        // errno is copied first, as the unlink may overwrite it.
        const int error = errno;
        platform::op_unlink(temp->c_str());
        return fail(util::system_error_text(error));
    }
    return {};
}

}  // namespace

void set_export_journal_dir(const std::filesystem::path& folder) { (void)journal_dir().set(folder); }

std::optional<std::filesystem::path> export_journal_dir() {
    const auto* dir = journal_dir().get();
    if (dir == nullptr) return std::nullopt;
    return *dir;
}

void replace_export_journal_dir_for_testing(std::optional<std::filesystem::path> folder) {
    journal_dir().replace_for_testing(std::move(folder));
}

std::string normalize_path_key(std::string_view path) { return util::lossy_utf8(path); }

std::string folded_path_key(std::string_view path) {
    std::string text = util::lossy_utf8(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return util::to_unicode_lower(text);
}

Result<void> write_exported_paths(const std::filesystem::path& folder, std::span<const std::string> paths) {
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const std::string& path : paths) {
        std::string key = normalize_path_key(path);
        if (!key.empty()) keys.push_back(std::move(key));
    }
    if (keys.empty()) return {};

    // Held until publish returns, so the list merged below is still the current one when the file
    // is replaced.
    std::lock_guard lock(journal_write_mutex());
    model::ExportedPathsFile file;
    file.paths = read_stored_list(folder);
    // The set copies the keys, so it must be built before they are moved into the list below.
    const ExportedPathSet fresh(keys.begin(), keys.end());
    // Removing before appending moves a re-exported path to the newest end: stored a, b, c with
    // new a becomes b, c, a.
    std::erase_if(file.paths, [&](const std::string& stored) { return fresh.contains(stored); });
    file.paths.insert(file.paths.end(), std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
    if (file.paths.size() > k_export_journal_max_paths) {
        // Cuts from the front, where the oldest are: 19,999 kept plus 3 new make 20,002, so the
        // first 2 go.
        file.paths.erase(file.paths.begin(),
                         file.paths.begin() + static_cast<std::ptrdiff_t>(file.paths.size() - k_export_journal_max_paths));
    }

    const std::string text = model::to_json(file, util::json::Style::pretty);
    // Published only if it reads back, so a fault in the writer can never
    // replace a good journal with one the scan would read as empty.
    if (auto checked = util::json::check_syntax(text); !checked) {
        return fail("Refusing to publish invalid history JSON: " + checked.error().message);
    }
    return publish(folder, text);
}

void record_exported_paths(std::string_view path) {
    if (path.empty()) return;
    const auto folder = export_journal_dir();
    if (!folder) return;
    const std::string one(path);
    if (auto written = write_exported_paths(*folder, std::span<const std::string>(&one, 1)); !written) {
        std::fprintf(stderr, "[pravolin] export history record failed (informational only): %s\n",
                     written.error().message.c_str());
    }
}

ExportedPathSet read_exported_paths(const std::filesystem::path& folder) {
    std::vector<std::string> list = read_stored_list(folder);
    return ExportedPathSet(std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
}

bool path_in_exported_set(std::string_view path, const ExportedPathSet& set) {
    if (set.empty()) return false;
    // For /Pics/A.jpg this looks up that text and then \pics\a.jpg.
    return set.contains(normalize_path_key(path)) || set.contains(folded_path_key(path));
}

}  // namespace prv::saving
