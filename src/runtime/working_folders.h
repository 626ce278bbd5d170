#pragma once
// The working folders under the application data folder ("images/input",
// "images/output") and the "settings" folder, kept as set-once process-wide
// values, plus the two clean-ups run at every start.
// Thread safety: the values are set once (normally by the setup hook before
// any command runs) and then read from any thread without a lock.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "util/result.h"

namespace prv::runtime {

// Creates <data>/images/input and <data>/images/output (with missing
// parents, input first; output is not created when input fails) and stores
// them. Errors: the system's text; "Failed to set input path" /
// "Failed to set output path" when a value was already stored.
Result<void> set_working_folders(const std::filesystem::path& data_dir);

// Creates <data>/settings (with missing parents) and stores it.
// Errors: the system's text; "Failed to set settings path" when already set.
Result<void> set_settings_folder(const std::filesystem::path& data_dir);

// The working input folder. Aborts with "Input path not initialized" when
// it has not been set.
const std::filesystem::path& working_input_dir();
// The working output folder. Aborts with "Output path not initialized"
// when it has not been set.
const std::filesystem::path& working_output_dir();
// The settings folder when it has been set (never blocks, never aborts).
std::optional<std::filesystem::path> settings_dir();
// The application data folder the working folders were made in, when they
// have been set (never aborts).
std::optional<std::filesystem::path> app_data_dir();

// Deletes the files directly in `folder` whose name begins ".pravolin_" and
// ends ".tmp" (case-sensitive). A folder that cannot be examined gives 0; a
// failed delete is skipped; a listing error ends the sweep with its text.
// Answers the number of files deleted.
Result<std::size_t> sweep_stale_temp_files(const std::filesystem::path& folder);

// Deletes the working output folder with everything in it and creates it
// again. A failed delete returns its text and does not re-create the
// folder. Aborts when the working folders were not set.
Result<void> reset_output_folder();

}  // namespace prv::runtime
