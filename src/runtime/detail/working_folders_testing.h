#pragma once
// Test-only access to the set-once folder values.

#include <filesystem>
#include <optional>

namespace prv::runtime::detail {

// The stored folder values; one not set is empty.
struct StoredFolders {
    std::optional<std::filesystem::path> input;
    std::optional<std::filesystem::path> output;
    std::optional<std::filesystem::path> settings;
};

// Forgets every stored folder so a test can set them again.
void reset_working_folders_for_testing();

// What is stored now, so a test that sets the folders itself can put back
// the ones the rest of its executable relies on.
StoredFolders stored_folders_for_testing();
// Stores exactly `folders`, clearing the ones left empty.
void restore_folders_for_testing(const StoredFolders& folders);

}  // namespace prv::runtime::detail
