#pragma once
// Test-only access to the set-once folder values.

#include <filesystem>

namespace prv::runtime::detail {

// Forgets every stored folder so a test can set them again.
void reset_working_folders_for_testing();

}  // namespace prv::runtime::detail
