#pragma once
// Test-only access to the set-once folder values.

#include <filesystem>

namespace prv::runtime::detail {

// Forgets every stored folder so a test can set them again.
void reset_working_folders_for_testing();
// Stores the settings folder as is (no "settings" appended, nothing created).
void set_settings_dir_for_testing(const std::filesystem::path& folder);

}  // namespace prv::runtime::detail
