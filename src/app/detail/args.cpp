/*
 * Looks up a key in a call's payload, hands the JSON value found there to a reader function, and
 * wraps a failure in the shared refusal text. The getters differ only in the reader they pass and
 * in whether they go through `required` or `optional`, both of which begin with `find`. Path
 * getters pass readers that also test the texts with util::can_name_a_path, while records read by
 * a caller's own reader get that test from texts_can_name_paths. Nothing is cached or changed, so
 * keys can be read in whatever order and more than once.
 */
#include "app/detail/args.h"

#include "util/path_rules.h"

namespace prv::app::detail {

namespace json = util::json;

namespace {

// A count is the platform's unsigned size; its refusals name it "usize".
Result<std::uint64_t> read_count(const json::Value& value) {
    // The kind decides the wording: -1 is a number outside the range and gives an invalid value,
    // while a text such as "3" gives an invalid type.
    switch (value.kind()) {
        case json::Value::Kind::unsigned_integer:
            return value.unsigned_integer();
        case json::Value::Kind::negative_integer:
            return fail(value.invalid_value("usize"));
        default:
            return fail(value.invalid_type("usize"));
    }
}

constexpr const char* k_unusable_path = "the path holds a NUL character, which no path can hold";

Result<std::string> read_path(const json::Value& value) {
    auto text = json::read_string(value);
    // The path test runs only on a successful read; a failed one falls through, so the reader's
    // own message reaches the caller.
    if (text && !util::can_name_a_path(*text)) return fail(k_unusable_path);
    return text;
}

Result<std::vector<std::string>> read_path_list(const json::Value& value) {
    auto texts = json::read_string_list(value);
    if (!texts) return texts;
    // One unusable entry refuses the whole list; an empty list passes.
    for (const std::string& text : *texts) {
        if (!util::can_name_a_path(text)) return fail(k_unusable_path);
    }
    return texts;
}

}  // namespace

// Walks the raw JSON rather than the record the reader built, so members the reader skipped are
// tested too. For {"a": ["b", {"c": 1}]} it tests the keys "a" and "c" and the text "b"; the
// number is popped and ignored.
Result<void> ArgReader::texts_can_name_paths(std::string_view key) const {
    auto found = find(key, /*optional=*/true);
    // Success here is not a verdict on the payload: the `_with_paths` callers have already read
    // the key and reported a bytes payload or a missing required key.
    if (!found || *found == nullptr) return {};
    // Iterative, so that no depth of nesting can exhaust the stack.
    std::vector<const nlohmann::json*> pending{*found};
    while (!pending.empty()) {
        const nlohmann::json& value = *pending.back();
        // `value` refers to the node inside the payload, not to the vector's slot, so it stays
        // valid after the pop and the pushes below.
        pending.pop_back();
        if (value.is_string()) {
            if (!util::can_name_a_path(value.get_ref<const std::string&>())) {
                return fail(error_text(key, k_unusable_path));
            }
        } else if (value.is_object()) {
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!util::can_name_a_path(member.key())) return fail(error_text(key, k_unusable_path));
                pending.push_back(&member.value());
            }
        } else if (value.is_array()) {
            for (const nlohmann::json& inner : value) pending.push_back(&inner);
        }
    }
    return {};
}

Result<std::string> ArgReader::path(std::string_view key) const { return required(key, read_path); }

Result<std::optional<std::string>> ArgReader::optional_path(std::string_view key) const {
    return optional(key, read_path);
}

Result<std::vector<std::string>> ArgReader::paths(std::string_view key) const { return required(key, read_path_list); }

Result<std::optional<std::vector<std::string>>> ArgReader::optional_paths(std::string_view key) const {
    return optional(key, read_path_list);
}

std::string ArgReader::error_text(std::string_view key, std::string_view detail) const {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += m_command;
    text += "`: ";
    text += detail;
    return text;
}

// The returned pointer points into the payload, so it must not be kept beyond it. A bytes payload
// is refused even when `optional` is true, since it can't hold keys at all.
Result<const nlohmann::json*> ArgReader::find(std::string_view key, bool optional) const {
    const auto* tree = std::get_if<nlohmann::json>(&m_payload);
    if (tree == nullptr) {
        std::string detail = "command ";
        detail += m_command;
        detail += " expected a value for key ";
        detail += key;
        detail += " but the IPC call used a bytes payload";
        return fail(error_text(key, detail));
    }
    // A payload that is not an object reads as an object without keys.
    if (tree->is_object()) {
        auto found = tree->find(std::string(key));
        if (found != tree->end()) {
            // A key holding null counts as found and yields a non-null pointer; `optional` and
            // `required` then treat that null differently.
            return &*found;
        }
    }
    if (optional) {
        // This is a successful result holding a null pointer, which callers must test separately
        // from failure.
        return static_cast<const nlohmann::json*>(nullptr);
    }
    std::string detail = "command ";
    detail += m_command;
    detail += " missing required key ";
    detail += key;
    return fail(error_text(key, detail));
}

Result<std::string> ArgReader::text(std::string_view key) const { return required(key, json::read_string); }

Result<std::optional<std::string>> ArgReader::optional_text(std::string_view key) const {
    return optional(key, json::read_string);
}

Result<bool> ArgReader::boolean(std::string_view key) const { return required(key, json::read_bool); }

Result<std::optional<bool>> ArgReader::optional_boolean(std::string_view key) const {
    return optional(key, json::read_bool);
}

Result<float> ArgReader::float32(std::string_view key) const { return required(key, json::read_f32); }

Result<std::optional<std::uint32_t>> ArgReader::optional_u32(std::string_view key) const {
    return optional(key, json::read_u32);
}

Result<std::optional<std::uint16_t>> ArgReader::optional_u16(std::string_view key) const {
    return optional(key, json::read_u16);
}

Result<std::uint64_t> ArgReader::u64(std::string_view key) const { return required(key, json::read_u64); }

// Uses read_count so that a refusal says "usize".
Result<std::optional<std::uint64_t>> ArgReader::optional_count(std::string_view key) const {
    return optional(key, read_count);
}

Result<std::vector<std::string>> ArgReader::texts(std::string_view key) const {
    return required(key, json::read_string_list);
}

Result<std::optional<std::vector<std::string>>> ArgReader::optional_texts(std::string_view key) const {
    return optional(key, json::read_string_list);
}

Result<std::map<std::string, std::string>> ArgReader::text_map(std::string_view key) const {
    return required(key, json::read_string_map);
}

}  // namespace prv::app::detail
