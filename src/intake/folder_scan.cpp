#include "intake/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "intake/inspect_result.h"
#include "intake/preflight_item.h"
#include "platform/file_ops.h"
#include "platform/threads.h"
#include "runtime/file_helpers.h"
#include "runtime/io_pool.h"
#include "util/path_rules.h"
#include "util/text.h"

namespace prv::intake {

namespace {

constexpr std::string_view k_scan_unavailable = "This folder could not be read.";
constexpr std::string_view k_scan_link_refused = "Linked folders are not opened for safety.";
constexpr std::string_view k_scan_not_folder = "This item is not a folder.";
constexpr std::string_view k_scan_incomplete = "Some folders could not be read; accessible photos are included.";
constexpr std::string_view k_scan_truncated = "Some items were left out to keep the import responsive.";
constexpr std::string_view k_scan_complete = "Folder scan complete.";

struct WalkState {
    model::FolderScanResult& result;
    std::uint64_t entry_limit;
    std::uint64_t file_limit;
    const std::optional<saving::ExportedPathSet>& exported;
    bool unreadable = false;  // some folder or entry could not be read
};

// Names and paths compare with the ASCII letters folded; the exact bytes
// break ties, so the order is total and the same on every run.
struct SortKey {
    std::string folded;
    std::string exact;
};

bool operator<(const SortKey& a, const SortKey& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.exact < b.exact;
}

// Sorts the items by their keys (each key built once).
template <typename T, typename KeyOf>
void sort_by_key(std::vector<T>& items, KeyOf key_of) {
    std::vector<std::pair<SortKey, T>> keyed;
    keyed.reserve(items.size());
    for (T& item : items) keyed.emplace_back(key_of(item), std::move(item));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    items.clear();
    for (auto& [key, item] : keyed) items.push_back(std::move(item));
}

model::FolderScanResult scan_answer(std::string_view category, std::string_view reason) {
    model::FolderScanResult result;
    result.category = category;
    result.reason = reason;
    return result;
}

// The folder's entry names, read up to `budget` items (plus one to learn
// whether the listing went on), sorted by name. Items past the budget set
// `truncated`; items that are errors set the unreadable flag.
std::optional<std::vector<std::string>> read_listing(const std::string& folder, std::uint64_t budget,
                                                     WalkState& state) {
    const int fd = platform::op_open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        platform::op_close(fd);
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::uint64_t taken = 0;
    while (taken <= budget) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // A failed read of the listing is one item that is an error, and
            // the listing's end.
            if (errno != 0 && ++taken <= budget) state.unreadable = true;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (++taken <= budget) names.emplace_back(name);
    }
    ::closedir(dir);
    if (taken > budget) state.result.truncated = true;
    // A name that is not text compares as its lossy text, then by its bytes.
    sort_by_key(names, [](const std::string& name) { return SortKey{util::to_ascii_lower(util::lossy_utf8(name)), name}; });
    return names;
}

void scan_folder_walk(const std::string& folder, int depth, WalkState& state) {
    model::FolderScanResult& result = state.result;
    const std::uint64_t budget =
        result.entriesVisited >= state.entry_limit ? 0 : state.entry_limit - result.entriesVisited;
    auto names = read_listing(folder, budget, state);
    if (!names) {
        state.unreadable = true;
        return;
    }
    for (const std::string& name : *names) {
        ++result.entriesVisited;
        const std::string path = util::path_join(folder, name);
        struct stat metadata {};
        if (platform::op_lstat(path.c_str(), &metadata) != 0) {
            state.unreadable = true;
            result.files.push_back(make_inspect_result(path, verdicts::unavailable));
            continue;
        }
        if (S_ISLNK(metadata.st_mode)) {
            result.files.push_back(make_inspect_result(path, verdicts::link_refused));
            continue;
        }
        if (S_ISDIR(metadata.st_mode)) {
            if (depth < k_scan_max_depth) {
                scan_folder_walk(path, depth + 1, state);
            } else {
                result.truncated = true;
            }
            continue;
        }
        if (state.exported && saving::path_in_exported_set(path, *state.exported)) {
            ++result.skippedPriorExports;
            continue;
        }
        if (result.filesVisited >= state.file_limit) {
            result.truncated = true;
            continue;
        }
        ++result.filesVisited;
        result.files.push_back(preflight_item(path));
    }
}

}  // namespace

model::FolderScanResult summarize_scan(std::string_view path, std::uint64_t entry_limit, std::uint64_t file_limit,
                                       const std::optional<saving::ExportedPathSet>& exported) {
    const std::string folder(path);
    struct stat metadata {};
    if (platform::op_lstat(folder.c_str(), &metadata) != 0) return scan_answer("unavailable", k_scan_unavailable);
    if (S_ISLNK(metadata.st_mode) || runtime::has_linked_component(std::filesystem::path(folder))) {
        return scan_answer("link_refused", k_scan_link_refused);
    }
    if (!S_ISDIR(metadata.st_mode)) return scan_answer("not_folder", k_scan_not_folder);

    model::FolderScanResult result;
    WalkState state{result, entry_limit, file_limit, exported};
    scan_folder_walk(folder, 0, state);
    sort_by_key(result.files,
                [](const model::InspectResult& file) { return SortKey{util::to_ascii_lower(file.path), file.path}; });

    result.category = state.unreadable ? "incomplete" : "complete";
    result.reason = state.unreadable ? k_scan_incomplete : result.truncated ? k_scan_truncated : k_scan_complete;
    return result;
}

model::FolderScanResult scan_image_folder_job(std::string_view path,
                                              const std::optional<std::filesystem::path>& journal_folder) {
    runtime::start_io_pool();
    platform::set_current_thread_below_normal_priority();
    std::optional<saving::ExportedPathSet> exported;
    if (journal_folder) exported = saving::read_exported_paths(*journal_folder);
    return summarize_scan(path, k_scan_entry_limit, k_scan_file_limit, exported);
}

}  // namespace prv::intake
