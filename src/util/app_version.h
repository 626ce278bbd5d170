#pragma once
// The application's version text, shown by the front end and written into
// every batch manifest.
// Thread safety: a constant.

#include <string_view>

namespace prv::util {

inline constexpr std::string_view k_app_version = "1.0.15";

}  // namespace prv::util
