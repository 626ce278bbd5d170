#pragma once
// Starting the application anew in place of this process: the restart the
// front end asks for (after an update, or from its error screen). The host
// notes the request and ends its loop; start-up then releases the single
// instance and launches the executable again before this process exits.
// Thread safety: request_restart and restart_requested may be called from
// any thread; own_executable_path and relaunch are re-entrant.

#include <filesystem>

#include "util/result.h"

namespace prv::app {

// Our own executable's path, read from /proc/self/exe once and kept: a file
// that an update has since replaced is reported by the system as
// "<path> (deleted)", and the restart must start the new file at that path,
// not the old one the link still points to.
Result<std::filesystem::path> own_executable_path();

// Marks that the process should start again once its host's loop has ended.
void request_restart();
bool restart_requested();

// Starts `executable` with no argument but its own path (no photo paths and
// no host options), the current environment and working folder, and every
// descriptor above standard error closed; does not wait for it. An error
// when the program cannot be started.
Result<void> relaunch(const std::filesystem::path& executable);

}  // namespace prv::app
