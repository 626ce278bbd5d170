#pragma once
// Shows a folder in the desktop's file manager.
// Thread safety: re-entrant.

#include <filesystem>
#include <string>

#include "util/result.h"

namespace prv::platform {

// The file:// URI of an absolute path, with every byte outside the
// unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute_path);

// Starts the desktop's default handler ("xdg-open", found on PATH) with the
// folder's file:// URI as its only argument: posix_spawn with an argument
// vector, never a shell. Does not wait for it; the child is reaped in the
// background. The folder is made absolute first. Error: the system's text
// when the program cannot be started.
Result<void> open_folder_in_file_manager(const std::filesystem::path& folder);

}  // namespace prv::platform
