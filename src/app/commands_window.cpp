// Window, folder and start-up commands answered inside the dispatcher.

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "app/app_handle.h"
#include "app/detail/args.h"
#include "app/detail/command_support.h"
#include "app/detail/commands.h"
#include "app/detail/subsystem_calls.h"
#include "app/pending_open_paths.h"
#include "platform/file_ops.h"
#include "platform/open_folder.h"
#include "runtime/process_flags.h"
#include "runtime/working_folders.h"
#include "util/base64.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::app::detail {

namespace {

// Guards only the reading and replacing of the opener, not the running of it.
std::mutex g_opener_mutex;
FolderOpener g_opener;  // guarded by g_opener_mutex; empty means the platform's

// Copies the opener under the lock and calls it after the lock is released. A slow opener then
// does not block set_folder_opener, and an opener that itself calls set_folder_opener does not
// deadlock on this non-recursive mutex.
Result<void> start_file_manager(const std::filesystem::path& folder) {
    FolderOpener opener;
    {
        std::lock_guard lock(g_opener_mutex);
        opener = g_opener;
    }
    if (opener) {
        return opener(folder);
    }
    return platform::open_folder_in_file_manager(folder);
}

// The data URLs of the regular files directly inside `folder`, in listing
// order; the first failure ends the listing with the system's text.
Result<std::string> data_urls_of_folder(const std::filesystem::path& folder) {
    // One error variable serves the opening, the stepping and the status checks below, so each use
    // has to leave it clear for the next. A folder that cannot be opened fails here, while an
    // empty one gives "[]".
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        return fail(util::system_error_text(error.value()));
    }
    std::string out = "[";
    bool first = true;
    for (std::filesystem::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) {
            return fail(util::system_error_text(error.value()));
        }
        const std::filesystem::directory_entry& entry = *entries;
        // Links are followed (a link to a file counts as a file); an entry
        // whose target cannot be examined is simply not a file.
        std::filesystem::file_status status = entry.status(error);
        if (error) {
            // Cleared because a skipped entry, such as a dangling link, is not a failed listing; a
            // leftover error could be taken for one by the checks in and after the loop.
            error.clear();
            continue;
        }
        if (status.type() != std::filesystem::file_type::regular) {
            continue;
        }
        // One unreadable file fails the whole call, and the text gathered so far is dropped rather
        // than answered as a partial list.
        auto bytes = platform::read_whole_file(entry.path().string());
        if (!bytes) {
            return fail(bytes.error().message);
        }
        // The comma goes before each element but the first, so two files give
        // ["data:image/png;base64,...","data:image/jpeg;base64,..."]. No JSON escaping is needed,
        // since neither the fixed MIME types nor base64 contain a quote or a backslash.
        out += first ? "\"" : ",\"";
        first = false;
        out += "data:";
        out += mime_type_for_file_name(entry.path().filename().string());
        out += ";base64,";
        // Base64 turns 3 bytes into 4 characters, so a 3 MB file adds about 4 MB to the answer,
        // which is held in memory for all files together.
        out += util::base64_encode(std::span<const std::uint8_t>(*bytes));
        out += '"';
    }
    // A step that fails can leave the iterator at the end, which stops the loop just as a finished
    // listing does. This check tells the two apart; without it a cut-off list would be answered as
    // complete.
    if (error) {
        return fail(util::system_error_text(error.value()));
    }
    out += ']';
    return out;
}

void answer_data_urls(Call& call, const std::filesystem::path& folder) {
    auto urls = data_urls_of_folder(folder);
    if (!urls) {
        reject(call, urls.error());
        return;
    }
    answer(call, std::move(*urls));
}

}  // namespace

void set_folder_opener(FolderOpener opener) {
    std::lock_guard lock(g_opener_mutex);
    g_opener = std::move(opener);
}

// Judges by the name alone and does not look at the file's bytes. The extension is lowercased
// first, so "IMG.JPG" becomes "jpg" and gives image/jpeg, while "notes.txt" or a name without an
// extension gives the generic type.
std::string mime_type_for_file_name(std::string_view file_name) {
    auto extension = util::path_extension(file_name);
    if (!extension || !util::is_valid_utf8(*extension)) {
        return "application/octet-stream";
    }
    std::string lower = util::to_unicode_lower(*extension);
    if (lower == "jpg" || lower == "jpeg") {
        return "image/jpeg";
    }
    if (lower == "png") {
        return "image/png";
    }
    if (lower == "webp") {
        return "image/webp";
    }
    return "application/octet-stream";
}

// The main window is shown before the splash window is closed, so the screen is not left empty in
// between. Without an installed handle, as in headless tests, the command still answers null.
void frontend_ready(Call& call) {
    if (auto handle = app_handle()) {
        if (handle->has_window(k_main_window)) {
            handle->set_window_icon(k_main_window);
            // Each request may fail; the next one runs regardless.
            (void)handle->show_window(k_main_window);
            (void)handle->focus_window(k_main_window);
        }
        if (handle->has_window(k_splash_window)) {
            (void)handle->close_window(k_splash_window);
        }
    }
    answer(call, "null");
}

void open_folder(Call& call) {
    ArgReader args(call.name, call.payload);
    auto path = args.path("path");
    if (!path) {
        reject(call, path.error());
        return;
    }
    std::string trimmed(util::trim_unicode_white_space(*path));
    // Has to precede the front() call below, which is undefined on an empty string. A path of only
    // white space ends here too.
    if (trimmed.empty()) {
        call.resolver.reject_text("Path is empty");
        return;
    }
    struct stat info {};
    // Only an absolute folder is handed to the file manager: a relative one
    // would be read against our own working folder, not the user's.
    if (trimmed.front() != '/' || platform::op_stat(trimmed.c_str(), &info) != 0) {
        // A relative path and any failed stat share this text. The || skips the stat for relative
        // paths, and info is read further down only after a stat that succeeded.
        call.resolver.reject_text("That saved folder no longer exists or is unavailable");
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        call.resolver.reject_text("The saved location is not a folder");
        return;
    }
    auto started = start_file_manager(std::filesystem::path(trimmed));
    if (!started) {
        reject(call, started.error());
        return;
    }
    answer(call, "null");
}

void take_pending_open_paths_command(Call& call) {
    answer(call, json_string_array(take_pending_open_paths()));
}

void get_original_images(Call& call) { answer_data_urls(call, runtime::working_input_dir()); }

void get_compressed_images(Call& call) { answer_data_urls(call, runtime::working_output_dir()); }

void set_diagnostics_enabled(Call& call) {
    ArgReader args(call.name, call.payload);
    auto enabled = args.boolean("enabled");
    if (!enabled) {
        reject(call, enabled.error());
        return;
    }
    // The flag follows the page's choice before any set-up, and switching off does nothing more:
    // the reporter stays initialised, so switching on again skips that step.
    runtime::diagnostics_enabled().exchange(*enabled);
    if (*enabled) {
        static std::once_flag s_reporter_once;
        // Runs the initialisation once per process, even with concurrent calls. If it throws, the
        // once_flag stays unset and the next enabling call tries again. The binding below is
        // repeated on every enabling call because it concerns the calling thread.
        std::call_once(s_reporter_once, [] { subsystems::init_error_reporting(); });
        subsystems::bind_error_reporter_to_current_thread();
    }
    answer(call, "null");
}

}  // namespace prv::app::detail
