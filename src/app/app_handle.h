#pragma once
// What the commands and the framework services need of the running
// application that only a host can give: the windows (show, focus, close,
// icon), the native file, folder and save pickers and message dialogs, and
// the desktop's known folders. The host implements AppHandle
// and installs it once at start-up with set_app_handle.
// Thread safety: set_app_handle/app_handle may be called from any thread.
// The window methods are called on the UI thread only; the dialog methods
// (pick_files, pick_folder, pick_save_path, show_message) are called on
// runtime worker threads (never the UI thread) and block until the user has
// answered; known_folder may be called from any thread.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::app {

// Window labels the core knows.
inline constexpr std::string_view k_main_window = "main";
inline constexpr std::string_view k_splash_window = "splashscreen";

// One named filter of an open-files dialog; extensions without the dot.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// An open-files dialog. No starting folder and no default file name.
struct OpenFilesRequest {
    std::string title;
    std::vector<DialogFilter> filters;
    bool multiple = true;
};

// A choose-a-folder dialog, opened in `start_folder` when it is set (see
// folder_dialog_start); never on the toolkit's list of recent files, where
// no folder can be chosen.
struct FolderRequest {
    std::string title;
    std::string start_folder;
};

// A save dialog: the folder of `default_path` is opened and its last
// component proposed as the name (a bare name is only proposed).
struct SaveRequest {
    std::string title;
    std::string default_path;
    std::vector<DialogFilter> filters;
};

enum class MessageKind { info, warning, error };

// A message with one button, or, when `cancel_label` is set, a question with
// two. Empty labels mean the dialog's own "OK" (and "Cancel").
struct MessageRequest {
    std::string title;
    std::string message;
    MessageKind kind = MessageKind::info;
    std::string ok_label;
    std::optional<std::string> cancel_label;
};

// One chosen entry as the dialog service gives it: a file-system path (raw
// bytes, possibly not valid UTF-8) or a URL such as "file:///home/a/b.jpg"
// (percent-encoded). The commands turn URLs of the file scheme into paths
// and refuse every other URL.
struct DialogEntry {
    enum class Kind { path, url };
    Kind kind = Kind::path;
    std::string value;
};

// Folders of the user's desktop that save-location discovery offers.
enum class KnownFolder { pictures, downloads };

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // True when the window with this label exists (created and not closed).
    virtual bool has_window(std::string_view label) = 0;
    // Gives the window the application icon. Every failure is silent.
    virtual void set_window_icon(std::string_view label) = 0;
    // Window requests; each answers an error value when the window is gone
    // or the request fails. Callers decide whether to ignore it.
    virtual Result<void> show_window(std::string_view label) = 0;
    virtual Result<void> focus_window(std::string_view label) = 0;
    virtual Result<void> unminimize_window(std::string_view label) = 0;
    // The ordinary close request, as when the user closes the window.
    virtual Result<void> close_window(std::string_view label) = 0;

    // Shows the native open-files dialog and waits for the user. nullopt
    // when the user cancelled; otherwise the chosen entries in the dialog's
    // order. Called on a worker thread; the host starts the dialog through
    // the UI thread's loop and blocks the caller until it closes.
    virtual std::optional<std::vector<DialogEntry>> pick_files(const OpenFilesRequest& request) = 0;
    // Shows the native folder dialog and waits; nullopt when cancelled.
    virtual std::optional<DialogEntry> pick_folder(const FolderRequest& request) = 0;

    // Shows the native save dialog and waits; nullopt when cancelled. The
    // default (a host without dialogs) answers cancelled.
    virtual std::optional<DialogEntry> pick_save_path(const SaveRequest& request) {
        (void)request;
        return std::nullopt;
    }
    // Shows a message or question modal to the main window and waits until
    // it is dismissed. True only when the OK button was chosen; closing the
    // dialog any other way answers false. The default answers false.
    virtual bool show_message(const MessageRequest& request) {
        (void)request;
        return false;
    }

    // The desktop's known folder as a path, or nullopt when the host has no
    // such folder to offer. The default answers nullopt.
    virtual std::optional<std::string> known_folder(KnownFolder folder) {
        (void)folder;
        return std::nullopt;
    }
};

// Where a folder dialog opens: the first of `wanted` that is an absolute
// path to an existing folder (links followed), else the user's Pictures
// folder, else the home folder, each when it exists; empty when none does.
std::string folder_dialog_start(std::span<const std::string> wanted);

// Turns one dialog entry into a path text ("URL is not a valid path" for a
// URL that is not a file URL); bytes that are not UTF-8 become U+FFFD.
Result<std::string> entry_to_path_text(const DialogEntry& entry);

// Installs the handle every later command uses (nullptr removes it). The
// host calls this once at start-up, before the first command.
void set_app_handle(std::shared_ptr<AppHandle> handle);

// The installed handle, or nullptr when none is installed (headless tests).
std::shared_ptr<AppHandle> app_handle();

}  // namespace prv::app
