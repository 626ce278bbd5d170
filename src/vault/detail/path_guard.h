#pragma once
// Stand-in for the saving subsystem's path-length guard until it lands.

#include <string>
#include <string_view>

#include "util/result.h"
#include "util/text.h"

namespace prv::vault::detail {

inline Result<void> check_path_length(std::string_view path) {
    const std::size_t units = util::utf16_length(path);
    if (units <= 240) return {};
    return fail("Path is too long (" + std::to_string(units) + "): '" + util::lossy_utf8(path) +
                "'. Move your files closer to the root drive (e.g. C:\\Images) and try again.");
}

}  // namespace prv::vault::detail
