#include "app/detail/args.h"

namespace prv::app::detail {

namespace json = util::json;

namespace {

// A count is the platform's unsigned size; its refusals name it "usize".
Result<std::uint64_t> read_count(const json::Value& value) {
    switch (value.kind()) {
        case json::Value::Kind::unsigned_integer:
            return value.unsigned_integer();
        case json::Value::Kind::negative_integer:
            return fail(value.invalid_value("usize"));
        default:
            return fail(value.invalid_type("usize"));
    }
}

}  // namespace

std::string ArgReader::error_text(std::string_view key, std::string_view detail) const {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += m_command;
    text += "`: ";
    text += detail;
    return text;
}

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
            return &*found;
        }
    }
    if (optional) {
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
