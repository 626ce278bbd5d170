/*
 * Builds JSON text for command answers, replacing invalid UTF-8 before quoting; arrays reuse the
 * string writer per element, so an empty list gives [] and two texts give ["a","b"].
 */
#include "app/detail/command_support.h"

#include "util/json.h"
#include "util/text.h"

namespace prv::app::detail {

std::string json_string(std::string_view text) {
    if (util::is_valid_utf8(text)) {
        return util::json::quote(text);
    }
    return util::json::quote(util::lossy_utf8(text));
}

std::string json_string_array(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += json_string(texts[i]);
    }
    out += ']';
    return out;
}

}  // namespace prv::app::detail
