#include "app/detail/command_support.h"

#include <nlohmann/json.hpp>

namespace prv::app::detail {

std::string json_string(std::string_view text) {
    // nlohmann escapes exactly '"', '\\' and U+0000..U+001F (short forms
    // where they exist), which is our writer's rule; `replace` turns bytes
    // that are not UTF-8 into U+FFFD instead of throwing.
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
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
