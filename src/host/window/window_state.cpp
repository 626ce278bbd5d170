/*
 * Turns window placements into JSON text and back. Reading is forgiving: text that is not a JSON
 * object gives no placements, a window without a usable size is left out, and other missing or
 * unfit values take a default. The field names tie the two directions together, so a name changed
 * in one must change in the other.
 */
#include "host/window/detail/window_state.h"

#include <nlohmann/json.hpp>

#include "util/json.h"

namespace prv::host::window::detail {

namespace {

using nlohmann::json;

int int_of(const json& object, const char* key, int fallback) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return fallback;
    const auto value = it->get<long long>();
    // A value out of range is replaced, not clamped: 1000001 gives the fallback. The test must
    // come before the narrowing to int.
    if (value < -1000000 || value > 1000000) return fallback;
    return static_cast<int>(value);
}

bool bool_of(const json& object, const char* key, bool fallback) {
    auto it = object.find(key);
    return (it != object.end() && it->is_boolean()) ? it->get<bool>() : fallback;
}

}  // namespace

Placements parse_placements(std::string_view json_text) {
    Placements placements;
    // The shared parser bounds nesting: the file is outside input.
    const auto parsed = util::json::parse_tree(json_text);
    if (!parsed || !parsed->is_object()) return placements;
    const json& doc = *parsed;
    for (const auto& [label, entry] : doc.items()) {
        if (!entry.is_object()) continue;
        WindowPlacement p;
        p.width = int_of(entry, "width", 0);
        p.height = int_of(entry, "height", 0);
        // The size fallback of 0 ends here, so a missing width drops the whole entry.
        if (p.width <= 0 || p.height <= 0) continue;
        p.x = int_of(entry, "x", 0);
        p.y = int_of(entry, "y", 0);
        p.maximized = bool_of(entry, "maximized", false);
        p.visible = bool_of(entry, "visible", false);
        p.decorated = bool_of(entry, "decorated", true);
        p.fullscreen = bool_of(entry, "fullscreen", false);
        placements.emplace(label, p);
    }
    return placements;
}

std::string write_placements(const Placements& placements) {
    json doc = json::object();
    for (const auto& [label, p] : placements) {
        json entry = json::object();
        entry["width"] = p.width;
        entry["height"] = p.height;
        entry["x"] = p.x;
        entry["y"] = p.y;
        entry["maximized"] = p.maximized;
        entry["visible"] = p.visible;
        entry["decorated"] = p.decorated;
        entry["fullscreen"] = p.fullscreen;
        doc[label] = std::move(entry);
    }
    // The replace handler puts a substitute for invalid UTF-8 in a label, where the default one
    // would throw.
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace prv::host::window::detail
