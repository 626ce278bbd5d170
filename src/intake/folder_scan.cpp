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
    detail::FileStart buffer;  // reused by every file's check
};

// Sorts the items by their texts with the ASCII letters folded, the exact
// texts (`exact_of`) breaking ties, so the order is total and the same on
// every run. `text_of` gives the text to fold. Items are moved once.
template <typename T, typename TextOf, typename ExactOf>
void sort_folded(std::vector<T>& items, TextOf text_of, ExactOf exact_of) {
    std::vector<std::string> folded;
    folded.reserve(items.size());
    for (const T& item : items) folded.push_back(util::to_ascii_lower(text_of(item)));
    std::vector<std::size_t> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (const int c = folded[a].compare(folded[b]); c != 0) return c < 0;
        return exact_of(items[a]) < exact_of(items[b]);
    });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

model::FolderScanResult scan_answer(std::string_view category, std::string_view reason) {
    model::FolderScanResult result;
    result.category = category;
    result.reason = reason;
    return result;
}

// An open folder listing; closes it when it goes away.
struct Listing {
    DIR* dir = nullptr;
    ~Listing() {
        if (dir != nullptr) ::closedir(dir);
    }
    int fd() const { return ::dirfd(dir); }
};

// Opens a folder for listing without following a link at its end: the
// chosen folder by its path, a subfolder inside its parent, so that the walk
// never leaves the folders it has checked. Nothing on failure.
bool open_listing(Listing& listing, int parent_fd, const std::string& name_or_path) {
    constexpr int k_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK;
    const int fd = parent_fd < 0 ? platform::op_open(name_or_path.c_str(), k_flags)
                                 : platform::op_openat(parent_fd, name_or_path.c_str(), k_flags);
    if (fd < 0) return false;
    listing.dir = ::fdopendir(fd);
    if (listing.dir == nullptr) {
        platform::op_close(fd);
        return false;
    }
    return true;
}

// The listing's entry names, read up to `budget` items (plus one to learn
// whether the listing went on), sorted by name. Items past the budget set
// `truncated`; items that are errors set the unreadable flag.
std::vector<std::string> read_names(Listing& listing, std::uint64_t budget, WalkState& state) {
    std::vector<std::string> names;
    std::uint64_t taken = 0;
    while (taken <= budget) {
        errno = 0;
        const dirent* entry = ::readdir(listing.dir);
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
    if (taken > budget) state.result.truncated = true;
    // A name that is not text compares as its lossy text, then by its bytes.
    const auto same = [](const std::string& name) -> const std::string& { return name; };
    sort_folded(names, [](const std::string& name) { return util::lossy_utf8(name); }, same);
    return names;
}

// Walks one folder: `parent_fd` and `name` open it (the chosen folder: no
// parent, its path), `folder` is its path text.
void scan_folder_walk(int parent_fd, const std::string& name, const std::string& folder, int depth, WalkState& state) {
    model::FolderScanResult& result = state.result;
    const std::uint64_t budget =
        result.entriesVisited >= state.entry_limit ? 0 : state.entry_limit - result.entriesVisited;
    Listing listing;
    if (!open_listing(listing, parent_fd, name)) {
        state.unreadable = true;
        return;
    }
    for (const std::string& entry : read_names(listing, budget, state)) {
        ++result.entriesVisited;
        const std::string path = util::path_join(folder, entry);
        struct stat metadata {};
        if (platform::op_fstatat(listing.fd(), entry.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0) {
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
                scan_folder_walk(listing.fd(), entry, path, depth + 1, state);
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
        // The walk has checked every folder on the way down and opens inside
        // them, so the per-item check's own link and folder tests are done.
        result.files.push_back(detail::check_file(
            path, metadata, [&] { return platform::open_regular_file_at(listing.fd(), entry); }, state.buffer));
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
    scan_folder_walk(-1, folder, folder, 0, state);
    const auto path_of = [](const model::InspectResult& file) -> const std::string& { return file.path; };
    sort_folded(result.files, path_of, path_of);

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
