// Typed readers over values: primitives, enumerations and records.

#include <limits>
#include <string>

#include "util/json.h"

namespace prv::util::json {

using Kind = Value::Kind;

std::string missing_field_text(std::string_view key) { return "missing field `" + std::string(key) + "`"; }
std::string duplicate_field_text(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

namespace {

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no variants".
std::string one_of(std::span<const std::string_view> names, const char* none) {
    if (names.empty()) return none;
    if (names.size() == 1) return "`" + std::string(names[0]) + "`";
    if (names.size() == 2) return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    std::string out = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

template <typename T>
Result<T> read_unsigned(const Value& value, const char* target) {
    switch (value.kind()) {
        case Kind::unsigned_integer: {
            std::uint64_t v = value.unsigned_integer();
            if (v > std::numeric_limits<T>::max()) return tl::unexpected<Error>(value.invalid_value(target));
            return static_cast<T>(v);
        }
        case Kind::negative_integer:
            return tl::unexpected<Error>(value.invalid_value(target));
        default:
            return tl::unexpected<Error>(value.invalid_type(target));
    }
}

std::string struct_target(std::string_view name) { return "struct " + std::string(name); }

std::string with_elements(std::string_view name, std::size_t count) {
    return "struct " + std::string(name) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

}  // namespace

std::string unknown_variant_text(std::string_view token, std::span<const std::string_view> tokens) {
    return "unknown variant `" + std::string(token) + "`, expected " + one_of(tokens, "there are no variants");
}

Result<bool> read_bool(const Value& value) {
    if (value.kind() != Kind::boolean) return tl::unexpected<Error>(value.invalid_type("a boolean"));
    return value.boolean();
}

Result<std::string> read_string(const Value& value) {
    if (value.kind() != Kind::string) return tl::unexpected<Error>(value.invalid_type("a string"));
    return std::string(value.string());
}

Result<std::string> read_path_string(const Value& value) {
    if (value.kind() != Kind::string) return tl::unexpected<Error>(value.invalid_type("path string"));
    return std::string(value.string());
}

Result<std::uint8_t> read_u8(const Value& value) { return read_unsigned<std::uint8_t>(value, "u8"); }
Result<std::uint16_t> read_u16(const Value& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
Result<std::uint32_t> read_u32(const Value& value) { return read_unsigned<std::uint32_t>(value, "u32"); }
Result<std::uint64_t> read_u64(const Value& value) { return read_unsigned<std::uint64_t>(value, "u64"); }

Result<float> read_f32(const Value& value) {
    switch (value.kind()) {
        case Kind::unsigned_integer:
            return static_cast<float>(value.unsigned_integer());
        case Kind::negative_integer:
            return static_cast<float>(value.negative_integer());
        case Kind::floating:
            // Beyond the float range the conversion gives infinity, as the
            // nearest-value rule asks; no range is enforced here.
            return static_cast<float>(value.floating());
        default:
            return tl::unexpected<Error>(value.invalid_type("f32"));
    }
}

Result<double> read_f64(const Value& value) {
    switch (value.kind()) {
        case Kind::unsigned_integer:
            return static_cast<double>(value.unsigned_integer());
        case Kind::negative_integer:
            return static_cast<double>(value.negative_integer());
        case Kind::floating:
            return value.floating();
        default:
            return tl::unexpected<Error>(value.invalid_type("f64"));
    }
}

Result<void> read_unit(const Value& value) {
    if (!value.is_null()) return tl::unexpected<Error>(value.invalid_type("unit"));
    return {};
}

Result<std::map<std::string, std::string>> read_string_map(const Value& value) {
    if (!value.is_object()) return tl::unexpected<Error>(value.invalid_type("a map"));
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto text = read_string(value.member(i));
        if (!text) return tl::unexpected<Error>(text.error());
        out[std::string(value.key(i))] = std::move(*text);
    }
    return out;
}

Result<std::vector<std::string>> read_string_list(const Value& value) { return read_sequence(value, read_string); }

Result<std::size_t> read_unit_enum(const Value& value, std::span<const std::string_view> tokens) {
    auto lookup = [&](std::string_view token) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i] == token) return i;
        }
        return std::nullopt;
    };
    if (value.kind() == Kind::string) {
        auto index = lookup(value.string());
        if (!index) return tl::unexpected<Error>(value.error(unknown_variant_text(value.string(), tokens)));
        return *index;
    }
    if (value.mode() == Mode::stream) {
        // A streaming reader takes an enumeration only as a string or as an
        // object whose first key is the variant and which then closes.
        if (value.kind() != Kind::object) return tl::unexpected<Error>(value.start_error("expected value"));
        if (value.size() == 0) return tl::unexpected<Error>(value.error("expected value"));
        auto index = lookup(value.key(0));
        if (!index) return tl::unexpected<Error>(value.key_error(0, unknown_variant_text(value.key(0), tokens)));
        if (auto unit = read_unit(value.member(0)); !unit) return tl::unexpected<Error>(unit.error());
        if (value.size() > 1) return tl::unexpected<Error>(value.member(0).after_whitespace_error("expected value"));
        return *index;
    }
    if (value.kind() != Kind::object) return tl::unexpected<Error>(value.invalid_type("string or map"));
    if (value.size() != 1) return tl::unexpected<Error>(value.invalid_value("map with a single key"));
    auto index = lookup(value.key(0));
    if (!index) return tl::unexpected<Error>(value.error(unknown_variant_text(value.key(0), tokens)));
    if (auto unit = read_unit(value.member(0)); !unit) return tl::unexpected<Error>(unit.error());
    return *index;
}

Result<void> read_members(std::span<const Member> members, const Value& owner, const RecordOptions& options,
                          std::span<const Field> fields) {
    std::vector<bool> seen(fields.size(), false);
    for (std::size_t m = 0; m < members.size(); ++m) {
        const Member& member = members[m];
        std::size_t f = 0;
        while (f < fields.size() && fields[f].key != member.key) ++f;
        if (f == fields.size()) {
            if (options.deny_unknown) {
                std::vector<std::string_view> names;
                for (const auto& field : fields) names.push_back(field.key);
                return tl::unexpected<Error>(member.value.error("unknown field `" + std::string(member.key) +
                                                                "`, expected " + one_of(names, "there are no fields")));
            }
            continue;
        }
        if (seen[f]) {
            if (options.detect_duplicates) return tl::unexpected<Error>(member.value.error(duplicate_field_text(member.key)));
            continue;
        }
        seen[f] = true;
        if (auto r = fields[f].read(member.value); !r) return r;
    }
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (!seen[f] && fields[f].need == Need::required) return tl::unexpected<Error>(owner.error(missing_field_text(fields[f].key)));
    }
    return {};
}

Result<void> read_record(const Value& value, const RecordOptions& options, std::span<const Field> fields) {
    if (value.is_object()) {
        // Walk members here rather than through read_members so that keys
        // can be positioned where a streaming reader meets them.
        std::vector<bool> seen(fields.size(), false);
        for (std::size_t m = 0; m < value.size(); ++m) {
            std::string_view key = value.key(m);
            std::size_t f = 0;
            while (f < fields.size() && fields[f].key != key) ++f;
            if (f == fields.size()) {
                if (options.deny_unknown) {
                    std::vector<std::string_view> names;
                    for (const auto& field : fields) names.push_back(field.key);
                    return tl::unexpected<Error>(
                        value.key_error(m, "unknown field `" + std::string(key) + "`, expected " + one_of(names, "there are no fields")));
                }
                continue;
            }
            if (seen[f]) {
                if (options.detect_duplicates) return tl::unexpected<Error>(value.key_error(m, duplicate_field_text(key), true));
                continue;
            }
            seen[f] = true;
            if (auto r = fields[f].read(value.member(m)); !r) return r;
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (!seen[f] && fields[f].need == Need::required) {
                return tl::unexpected<Error>(value.error(missing_field_text(fields[f].key)));
            }
        }
        return {};
    }
    if (value.is_array() && options.accept_array) {
        std::size_t n = value.size();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f < n) {
                if (auto r = fields[f].read(value.element(f)); !r) return r;
            } else if (fields[f].need != Need::optional) {
                std::string expected = options.short_array_expected.empty() ? with_elements(options.name, fields.size())
                                                                             : std::string(options.short_array_expected);
                return tl::unexpected<Error>(value.error("invalid length " + std::to_string(n) + ", expected " + expected));
            }
        }
        if (n > fields.size()) {
            switch (value.mode()) {
                case Mode::tree:
                    return tl::unexpected<Error>(
                        value.error("invalid length " + std::to_string(n) + ", expected fewer elements in array"));
                case Mode::stream:
                    return tl::unexpected<Error>(value.element_start_error(fields.size(), "trailing characters"));
                case Mode::buffered:
                    return tl::unexpected<Error>(value.error("invalid length " + std::to_string(n) + ", expected " +
                                                             std::to_string(fields.size()) +
                                                             (fields.size() == 1 ? " element in sequence" : " elements in sequence")));
            }
        }
        return {};
    }
    return tl::unexpected<Error>(value.invalid_type(struct_target(options.name)));
}

}  // namespace prv::util::json
