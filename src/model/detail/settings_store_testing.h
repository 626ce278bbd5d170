#pragma once
// Test-only access to the settings store's process-wide state.

#include <filesystem>
#include <functional>
#include <optional>

namespace prv::model::detail {

// Replaces (or clears) the settings folder value.
void set_settings_store_folder_for_testing(std::optional<std::filesystem::path> folder);
// Clears a poisoned lock.
void reset_settings_lock_for_testing();
// Runs `body` while holding the settings lock (an exception poisons it).
void with_settings_lock_for_testing(const std::function<void()>& body);

}  // namespace prv::model::detail
