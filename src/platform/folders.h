#pragma once
// Where the application keeps its data on this desktop.
// Thread safety: re-entrant (reads the environment only).

#include <filesystem>
#include <functional>

#include "util/result.h"

namespace prv::platform {

// The application identifier, which names the data folder.
inline constexpr const char* k_app_identifier = "com.pravolin.app";

// Reads one environment variable (nullptr when unset).
using EnvLookup = std::function<const char*(const char* name)>;

// $XDG_DATA_HOME (when set to an absolute path; otherwise $HOME/.local/share,
// $HOME falling back to the password database) joined with
// "com.pravolin.app". Creates nothing. Fails with "Could not find the
// application data folder" when no home folder is known.
Result<std::filesystem::path> application_data_folder();
Result<std::filesystem::path> application_data_folder(const EnvLookup& env);

// The user's folders that saving offers as destinations, and the home
// folder they lie in.
enum class KnownFolder { downloads, pictures, home };

// The user's Downloads or Pictures folder: XDG_DOWNLOAD_DIR or
// XDG_PICTURES_DIR from user-dirs.dirs in $XDG_CONFIG_HOME (when absolute;
// otherwise $HOME/.config), written "$HOME/…" or as an absolute path; when
// the file or the entry is missing, $HOME/Downloads or $HOME/Pictures. The
// home folder: $HOME when absolute, else the password database's. Creates
// and tests nothing. Fails with "Could not find the home folder" when no
// home folder is known.
Result<std::filesystem::path> user_known_folder(KnownFolder folder);
Result<std::filesystem::path> user_known_folder(KnownFolder folder, const EnvLookup& env);

}  // namespace prv::platform
