#pragma once
// The application's version text, shown by the front end, written into every
// batch manifest and named by every error report, and its one-line
// description. Both come from the CMake project, the one place they are set.
// Thread safety: constants.

#include <string_view>

#include "prv_project.h"

namespace prv::util {

inline constexpr std::string_view k_app_version = PRV_APP_VERSION;
inline constexpr std::string_view k_app_description = PRV_APP_DESCRIPTION;

}  // namespace prv::util
