// The native file and folder pickers, shown through the host's dialog
// service from a runtime worker while the UI thread stays free.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_handle.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/process_flags.h"
#include "model/settings_store.h"
#include "platform/folders.h"
#include "util/text.h"

namespace prv::app::detail {

namespace {

constexpr std::string_view k_not_a_path = "URL is not a valid path";
constexpr std::string_view k_no_dialog_service = "The dialog service is not available";

// The path of a file URL ("file:///a/b" or "file://localhost/a/b"), or
// nothing for any other URL.
std::optional<std::string> file_url_path(std::string_view url) {
    constexpr std::string_view k_scheme = "file://";
    if (url.size() < k_scheme.size() || !util::equals_ascii_case_insensitive(url.substr(0, k_scheme.size()), k_scheme)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(k_scheme.size());
    std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !util::equals_ascii_case_insensitive(host, "localhost")) {
        return std::nullopt;
    }
    std::string_view path = rest.substr(slash);
    // A query or fragment is not part of a path.
    path = path.substr(0, path.find_first_of("?#"));
    return util::percent_decode(path);
}

// The folder the user last chose in the save-folder dialog in this run;
// the next one opens there.
std::mutex g_last_save_folder_mutex;
std::string g_last_save_folder;  // guarded by g_last_save_folder_mutex

bool is_existing_folder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && path.front() == '/' && std::filesystem::is_directory(path, ec);
}

}  // namespace

}  // namespace prv::app::detail

namespace prv::app {

std::string folder_dialog_start(std::span<const std::string> wanted) {
    for (const std::string& folder : wanted) {
        if (detail::is_existing_folder(folder)) return folder;
    }
    for (const auto known : {platform::KnownFolder::pictures, platform::KnownFolder::home}) {
        auto folder = platform::user_known_folder(known);
        if (folder && detail::is_existing_folder(folder->string())) return folder->string();
    }
    return {};
}

Result<std::string> entry_to_path_text(const DialogEntry& entry) {
    if (entry.kind == DialogEntry::Kind::path) {
        return util::lossy_utf8(entry.value);
    }
    auto path = detail::file_url_path(entry.value);
    if (!path) {
        return fail(std::string(detail::k_not_a_path));
    }
    return util::lossy_utf8(*path);
}

}  // namespace prv::app

namespace prv::app::detail {

void browse_images_dialog(Call& call) {
    auto handle = app_handle();
    if (!handle) {
        call.resolver.reject_text(k_no_dialog_service);
        return;
    }
    OpenFilesRequest request;
    request.title = "Select images to optimize";
    request.filters.push_back(DialogFilter{"Images", {"jpg", "jpeg", "jfif", "jpe", "png", "webp"}});
    request.multiple = true;
    auto chosen = handle->pick_files(request);
    if (!chosen) {
        answer(call, "null");
        return;
    }
    std::vector<std::string> paths;
    paths.reserve(chosen->size());
    for (const DialogEntry& entry : *chosen) {
        auto path = entry_to_path_text(entry);
        if (!path) {
            reject(call, path.error());
            return;
        }
        paths.push_back(std::move(*path));
    }
    answer(call, json_string_array(paths));
}

namespace {

// The folder dialog's outcome: nullopt when cancelled, else the path text or
// the refusal.
std::optional<Result<std::string>> pick_folder_path() {
    auto handle = app_handle();
    if (!handle) {
        return Result<std::string>(fail(std::string(k_no_dialog_service)));
    }
    FolderRequest request;
    request.title = "Select Save Folder";
    // The folder the user chose last, else the settings' save folder.
    std::vector<std::string> wanted;
    {
        std::lock_guard lock(g_last_save_folder_mutex);
        wanted.push_back(g_last_save_folder);
    }
    if (auto settings = model::load_settings_file(); settings && settings->output_folder) {
        wanted.push_back(*settings->output_folder);
    }
    request.start_folder = folder_dialog_start(wanted);
    auto chosen = handle->pick_folder(request);
    if (!chosen) {
        return std::nullopt;
    }
    auto path = entry_to_path_text(*chosen);
    if (path) {
        std::lock_guard lock(g_last_save_folder_mutex);
        g_last_save_folder = *path;
    }
    return path;
}

}  // namespace

void select_vault_folder(Call& call) {
    if (folder_picker_open().exchange(true)) {
        // A folder dialog of ours is already open: it keeps the flag.
        answer(call, "null");
        return;
    }
    std::optional<Result<std::string>> outcome;
    try {
        outcome = pick_folder_path();
    } catch (...) {
        folder_picker_open().exchange(false);
        throw;
    }
    // Lowered before answering, so a page that calls again as soon as it has
    // the answer gets a dialog.
    folder_picker_open().exchange(false);
    if (!outcome) {
        answer(call, "null");
    } else if (!*outcome) {
        reject(call, outcome->error());
    } else {
        answer(call, json_string(**outcome));
    }
}

}  // namespace prv::app::detail
