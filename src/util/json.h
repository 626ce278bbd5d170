#pragma once
// The JSON toolkit of the core: typed readers with exact error texts over
// either a parsed tree (nlohmann::json, keys sorted, last duplicate wins) or
// a strict document read from the bytes of one of our own files (document
// order, duplicates kept, positions), and the one writer for everything the
// core emits (declared key order, compact and two-space pretty forms, the
// float rules and the string escaping rules).
// Thread safety: all functions are re-entrant; a Value must not outlive the
// tree or the Document it views, and a Document is used by one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace prv::util::json {

// The parsed tree used for command arguments and generic objects.
using Tree = nlohmann::json;

namespace detail {
struct Node;
class DocumentData;
}  // namespace detail

// How a value was obtained. The error texts and positions depend on it:
// - tree: a parsed argument; no positions; an over-long array form is
//   refused with "invalid length N, expected fewer elements in array".
// - stream: a strict document; errors end " at line L column C" at the point
//   where a streaming reader would have stopped; an over-long array form is
//   refused with "trailing characters" at its first extra element.
// - buffered: entries a record set aside to hand to another reader (the
//   flattened vault part of the settings); errors from a document are
//   positioned at the end of the enclosing object; an over-long array form is
//   refused with "invalid length N, expected K elements in sequence".
enum class Mode { tree, stream, buffered };

// A read-only view of one JSON value, from a tree or a strict document.
class Value {
public:
    enum class Kind { null, boolean, unsigned_integer, negative_integer, floating, string, array, object };

    // A view of a parsed tree (implicit so that readers take trees directly).
    Value(const Tree& tree);  // NOLINT(google-explicit-constructor)

    Kind kind() const;
    Mode mode() const { return m_mode; }
    bool is_null() const { return kind() == Kind::null; }
    bool is_array() const { return kind() == Kind::array; }
    bool is_object() const { return kind() == Kind::object; }

    // Accessors; each requires the matching kind.
    bool boolean() const;
    std::uint64_t unsigned_integer() const;
    std::int64_t negative_integer() const;
    double floating() const;
    std::string_view string() const;

    // Elements of an array or members of an object (in the tree: sorted by
    // key, one per key; in a document: document order, duplicates kept).
    std::size_t size() const;
    Value element(std::size_t index) const;
    std::string_view key(std::size_t index) const;
    Value member(std::size_t index) const;
    // The first member with this key, if any.
    std::optional<Value> find(std::string_view key) const;

    // The same value seen as set-aside content: errors from a document are
    // positioned at `owner`'s end, and over-long arrays use the sequence text.
    Value buffered_within(const Value& owner) const;

    // Error builders: the text, plus " at line L column C" for documents.
    // invalid_type: "invalid type: {found}, expected {target}".
    Error invalid_type(std::string_view target) const;
    // invalid_value: "invalid value: {found}, expected {target}".
    Error invalid_value(std::string_view target) const;
    // An error about the value as a whole, positioned after the value.
    Error error(std::string text) const;
    // An error positioned just after the key of member `index` (and, with
    // `skip_whitespace`, after the whitespace that follows it, where a
    // streaming reader stands when it refuses a repeated key).
    Error key_error(std::size_t index, std::string text, bool skip_whitespace = false) const;
    // An error positioned at the first byte of element `index` (peeked).
    Error element_start_error(std::size_t index, std::string text) const;
    // An error positioned at the start of the value (peeked), as a streaming
    // reader reports a value it could not begin to read.
    Error start_error(std::string text) const;
    // An error positioned after the value and the whitespace that follows.
    Error after_whitespace_error(std::string text) const;

    // {found}: null, boolean `true`, integer `-1`, floating point `1200.5`,
    // string "…", sequence, map.
    std::string found() const;

private:
    friend class Document;
    Value(const detail::DocumentData* doc, const detail::Node* node, Mode mode, std::size_t buffer_at);
    Error positioned(std::string text, std::size_t index) const;

    const Tree* m_tree = nullptr;
    const detail::DocumentData* m_doc = nullptr;
    const detail::Node* m_node = nullptr;
    Mode m_mode = Mode::tree;
    std::size_t m_buffer_at = 0;
};

// A strict parse of the bytes of one of our own files: JSON whitespace
// (space, tab, line feed, carriage return) only, nothing after the value but
// whitespace ("trailing characters"), nesting limited to 128 levels
// ("recursion limit exceeded"), duplicate keys kept in document order.
// Parsing never throws; a syntax fault is kept and reported by read_document
// unless a reader fails earlier in the text, as a streaming reader would.
class Document {
public:
    explicit Document(std::string_view bytes);
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;

    // The root value; requires has_root().
    bool has_root() const;
    Value root() const;
    // The syntax fault with its position, if any.
    std::optional<Error> syntax_error() const;

    // Chooses between a reader's failure and the syntax fault: the one a
    // streaming reader would have met first.
    Error first_error(const Error& reader_error) const;

private:
    std::unique_ptr<detail::DocumentData> m_data;
};

// Reads file bytes with `reader` (a callable Value -> Result<T>), reporting
// exactly one error with its position.
template <typename Reader>
auto read_document(std::string_view bytes, Reader&& reader) -> decltype(reader(std::declval<const Value&>())) {
    Document doc(bytes);
    if (!doc.has_root()) return tl::unexpected<Error>(*doc.syntax_error());
    auto result = reader(doc.root());
    if (!result) return tl::unexpected<Error>(doc.first_error(result.error()));
    if (auto syntax = doc.syntax_error()) return tl::unexpected<Error>(*syntax);
    return result;
}

// Bounds on what one parse may build: the nesting of arrays and objects
// ("recursion limit exceeded") and the count of values of every kind, the
// containers included ("too many values").
struct TreeLimits {
    int max_depth = 128;
    std::size_t max_values = SIZE_MAX;
};

// Parses JSON text into a tree by the strict rules (depth limit, positions
// in the error text); an object keeps the last value of a repeated key, and
// -0 and integers beyond 64 bits become floats. Use it for text from outside
// (command payloads) instead of the tree's own parser, which has no depth
// limit. The text is parsed once, straight into the tree, and a string holds
// no more than its own length: with a bound on the values, the tree takes at
// most about the text's size plus a fixed amount per value.
Result<Tree> parse_tree(std::string_view text, const TreeLimits& limits = {});

// Syntax check only: parses `bytes` strictly and answers the first fault.
Result<void> check_syntax(std::string_view bytes);

// ---- Primitive readers. {target} texts: "a boolean", "a string",
// "a sequence", "u8", "u16", "u32", "u64", "f32", "f64", "a map".

Result<bool> read_bool(const Value& value);
Result<std::string> read_string(const Value& value);
// Paths are strings with the target "path string".
Result<std::string> read_path_string(const Value& value);
// Unsigned integers: floats and other kinds are of the wrong type; negative
// or too large integers are out of range.
Result<std::uint8_t> read_u8(const Value& value);
Result<std::uint16_t> read_u16(const Value& value);
Result<std::uint32_t> read_u32(const Value& value);
Result<std::uint64_t> read_u64(const Value& value);
// Any number, converted to the nearest 32-bit float (beyond range gives
// infinity); other kinds are of the wrong type.
Result<float> read_f32(const Value& value);
Result<double> read_f64(const Value& value);
// null: the unit value; anything else is of the wrong type ("unit").
Result<void> read_unit(const Value& value);
// A JSON object whose values are all strings ("a map" / "a string").
Result<std::map<std::string, std::string>> read_string_map(const Value& value);

// null gives no value; anything else goes to `read`.
template <typename F>
auto read_optional(const Value& value, F&& read)
    -> Result<std::optional<typename decltype(read(std::declval<const Value&>()))::value_type>> {
    using T = typename decltype(read(std::declval<const Value&>()))::value_type;
    if (value.is_null()) return std::optional<T>{};
    auto result = read(value);
    if (!result) return tl::unexpected<Error>(result.error());
    return std::optional<T>(std::move(*result));
}

// An array read element by element ("a sequence").
template <typename F>
auto read_sequence(const Value& value, F&& read)
    -> Result<std::vector<typename decltype(read(std::declval<const Value&>()))::value_type>> {
    using T = typename decltype(read(std::declval<const Value&>()))::value_type;
    if (!value.is_array()) return tl::unexpected<Error>(value.invalid_type("a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto element = read(value.element(i));
        if (!element) return tl::unexpected<Error>(element.error());
        out.push_back(std::move(*element));
    }
    return out;
}

Result<std::vector<std::string>> read_string_list(const Value& value);

// A unit enumeration: the token as a string, or an object with exactly one
// key (the token) whose value is null. Answers the token's index in `tokens`.
// Unknown token: "unknown variant `t`, expected one of `a`, `b`". Zero or
// several keys: invalid value, map, "map with a single key". A non-null
// value: invalid type, "unit". Other kinds: invalid type, "string or map";
// from a document read as a stream, "expected value".
Result<std::size_t> read_unit_enum(const Value& value, std::span<const std::string_view> tokens);

// "unknown variant `t`, expected one of `a`, `b`" ("expected `a`" for one).
std::string unknown_variant_text(std::string_view token, std::span<const std::string_view> tokens);
// "missing field `k`", "duplicate field `k`".
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);

// ---- Records: an object form (keys matched exactly) and an array form
// (fields in declaration order).

enum class Need {
    optional,           // missing key or element: the field keeps its default
    required,           // missing key or element: refused
    required_in_array,  // missing key: default; missing element: refused
};

struct Field {
    std::string_view key;
    Need need = Need::optional;
    // Reads the present value into the record being built.
    std::function<Result<void>(const Value&)> read;
};

struct RecordOptions {
    std::string_view name;         // "CompressOptions": targets "struct CompressOptions"
    bool accept_array = true;      // the array form
    bool deny_unknown = false;     // unknown keys: "unknown field `x`, expected `a` or `b`"
    bool detect_duplicates = true; // a document's repeated key: "duplicate field `k`"
    // What a too-short array form is refused with after "expected "; empty
    // means "struct <name> with N elements".
    std::string_view short_array_expected = {};
};

// Reads an object or array into fields; any other kind is of the wrong type
// with the target "struct <name>". Stops at the first error.
Result<void> read_record(const Value& value, const RecordOptions& options, std::span<const Field> fields);

// One member of an object, for readers that split an object between records
// (the settings record hands the keys it does not claim to the vault part).
struct Member {
    std::string_view key;
    Value value;
};
// Reads members as the object form of a record; `owner` positions errors
// that concern the whole record.
Result<void> read_members(std::span<const Member> members, const Value& owner, const RecordOptions& options,
                          std::span<const Field> fields);

// ---- Writer.

enum class Style { compact, pretty };

// Builds JSON text. Objects and arrays are opened and closed explicitly;
// inside an object, each value is preceded by key(). The pretty form uses
// two spaces per level, "key": value, commas at line ends, [] and {} when
// empty, line feeds only, no line break after the last closing bracket.
class Writer {
public:
    explicit Writer(Style style = Style::compact);

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view key);

    Writer& null();
    Writer& boolean(bool value);
    Writer& unsigned_integer(std::uint64_t value);
    Writer& integer(std::int64_t value);
    // The 32-bit float rule; not finite gives null.
    Writer& float32(float value);
    // The 64-bit float rule; not finite gives null.
    Writer& float64(double value);
    Writer& string(std::string_view text);
    // A parsed tree: objects in ascending byte order of keys; floats by the
    // 64-bit rule.
    Writer& tree(const Tree& value);
    // Already-formed JSON text for one value (trusted).
    Writer& raw(std::string_view json_text);

    // Shorthands for key + value.
    template <typename T>
    Writer& field(std::string_view name, T&& value);

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void before_value();
    void newline_indent();

    Style m_style;
    std::string m_out;
    struct Level {
        bool object;
        bool empty;
    };
    std::vector<Level> m_levels;
    bool m_after_key = false;
};

// The 32-bit float rule: the shortest decimal that reads back as the same
// float; plain with at least one decimal for decimal exponents -6..12
// (75 -> "75.0", 0.1f -> "0.1"), otherwise e-notation with the exponent's
// sign ("1e-7", "1.5e+13"); -0.0 keeps its sign; not finite -> "null".
std::string format_f32(float value);
// The same rule for 64-bit values with plain form for exponents -5..15
// (7.9f widened -> "7.900000095367432").
std::string format_f64(double value);
// A JSON string literal: only '"', '\\' and U+0000..U+001F escaped (short
// forms \b \f \n \r \t, otherwise \u00xx in lower-case hex).
std::string quote(std::string_view text);
void append_quoted(std::string& out, std::string_view text);

// A tree written compactly with sorted keys.
std::string to_compact(const Tree& value);

// ---- Inline member templates.

namespace detail {
template <typename T>
void write_scalar(Writer& w, const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
        w.boolean(value);
    } else if constexpr (std::is_same_v<U, float>) {
        w.float32(value);
    } else if constexpr (std::is_same_v<U, double>) {
        w.float64(value);
    } else if constexpr (std::is_integral_v<U> && std::is_unsigned_v<U>) {
        w.unsigned_integer(value);
    } else if constexpr (std::is_integral_v<U>) {
        w.integer(value);
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
        w.string(std::string_view(value));
    } else {
        static_assert(sizeof(U) == 0, "no JSON form for this type");
    }
}
}  // namespace detail

template <typename T>
Writer& Writer::field(std::string_view name, T&& value) {
    key(name);
    using U = std::remove_cvref_t<T>;
    if constexpr (requires { value.has_value(); *value; }) {
        if (value.has_value()) {
            detail::write_scalar(*this, *value);
        } else {
            null();
        }
    } else if constexpr (std::is_same_v<U, std::vector<std::string>>) {
        begin_array();
        for (const auto& s : value) string(s);
        end_array();
    } else {
        detail::write_scalar(*this, value);
    }
    return *this;
}

}  // namespace prv::util::json
