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

}  // namespace prv::platform
