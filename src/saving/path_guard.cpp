/*
 * Measures a path in UTF-16 units and refuses one above the limit: 240 units pass, 241 fail with
 * the count and the path in the message.
 */
#include "saving/path_guard.h"

#include <string>

#include "util/text.h"

namespace prv::saving {

Result<void> check_path_length(std::string_view path) {
    const std::string text = util::lossy_utf8(path);
    const std::size_t units = util::utf16_length(text);
    if (units <= k_max_path_utf16_units) return {};
    return fail("Path is too long (" + std::to_string(units) + "): '" + text +
                "'. Move your files closer to the root drive (e.g. C:\\Images) and try again.");
}

}  // namespace prv::saving
