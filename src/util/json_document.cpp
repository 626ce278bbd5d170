// The strict document parser and the value view over trees and documents.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "util/debug_quote.h"
#include "util/detail/json_node.h"
#include "util/detail/utf8.h"
#include "util/json.h"

namespace prv::util::json {
namespace detail {

std::string DocumentData::position_text(std::size_t index) const { return json::detail::position_text(bytes, index); }

std::string position_text(std::string_view bytes, std::size_t index) {
    index = std::min(index, bytes.size());
    std::size_t line = 1;
    std::size_t start_of_line = 0;
    for (std::size_t i = 0; i < index; ++i) {
        if (bytes[i] == '\n') {
            ++line;
            start_of_line = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(index - start_of_line);
}

namespace {

// How the parser fills its two kinds of output: the node tree of a document
// (kinds, positions, keys in document order) and the tree of a parse_tree
// (values only, last duplicate key wins).
void mark_start(Node& node, std::size_t at) { node.start = at; }
void mark_start(Tree&, std::size_t) {}
void mark_end(Node& node, std::size_t at) { node.end = at; }
void mark_end(Tree&, std::size_t) {}
void put_null(Node& node) { node.kind = Value::Kind::null; }
void put_null(Tree& tree) { tree = nullptr; }
void put_boolean(Node& node, bool value) {
    node.kind = Value::Kind::boolean;
    node.boolean = value;
}
void put_boolean(Tree& tree, bool value) { tree = value; }
void put_unsigned(Node& node, std::uint64_t value) {
    node.kind = Value::Kind::unsigned_integer;
    node.unsigned_integer = value;
}
void put_unsigned(Tree& tree, std::uint64_t value) { tree = value; }
void put_negative(Node& node, std::int64_t value) {
    node.kind = Value::Kind::negative_integer;
    node.negative_integer = value;
}
void put_negative(Tree& tree, std::int64_t value) { tree = value; }
void put_floating(Node& node, double value) {
    node.kind = Value::Kind::floating;
    node.floating = value;
}
void put_floating(Tree& tree, double value) { tree = value; }
void put_string(Node& node, std::string text) {
    node.kind = Value::Kind::string;
    node.text = std::move(text);
}
void put_string(Tree& tree, std::string text) { tree = std::move(text); }
void begin_array(Node& node) { node.kind = Value::Kind::array; }
void begin_array(Tree& tree) { tree = Tree::array(); }
void begin_object(Node& node) { node.kind = Value::Kind::object; }
void begin_object(Tree& tree) { tree = Tree::object(); }
bool is_container(const Node& node) { return node.kind == Value::Kind::array || node.kind == Value::Kind::object; }
// A parse_tree keeps nothing of a failed parse.
bool is_container(const Tree&) { return false; }
void add_element(Node& array, Node element) { array.elements.push_back(std::move(element)); }
void add_element(Tree& array, Tree element) { array.push_back(std::move(element)); }
void add_member(Node& object, std::string key, std::size_t key_end, Node value) {
    object.keys.push_back(std::move(key));
    object.key_ends.push_back(key_end);
    object.elements.push_back(std::move(value));
}
void add_member(Tree& object, std::string key, std::size_t, Tree value) { object[std::move(key)] = std::move(value); }

// A streaming-style parser: it stops at the first fault and keeps what it
// had built, so readers can still meet their own errors that lie before the
// fault in the text. It parses once, straight into its output.
template <typename Out>
class Parser {
public:
    Parser(std::string_view text, const TreeLimits& limits) : m_s(text), m_limits(limits), m_remaining_depth(limits.max_depth) {}

    // False with the fault set when the text is not one well-formed value.
    bool run(std::optional<Out>& root_out) {
        skip_ws();
        if (m_i >= m_s.size()) return peek_fault("EOF while parsing a value");
        Out root;
        bool ok = parse_value(root);
        root_out = std::move(root);
        if (!ok) return false;
        skip_ws();
        if (m_i < m_s.size()) return peek_fault("trailing characters");
        return true;
    }

    std::optional<std::string> syntax_message;
    std::size_t syntax_index = 0;
    std::size_t syntax_position = 0;

private:
    void skip_ws() {
        while (m_i < m_s.size()) {
            char c = m_s[m_i];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_i;
            } else {
                break;
            }
        }
    }
    // A fault positioned at the last consumed byte.
    bool fault(const char* text) {
        syntax_message = text;
        syntax_index = m_i;
        syntax_position = m_i;
        return false;
    }
    // A fault positioned at the byte looked at but not consumed.
    bool peek_fault(const char* text) {
        syntax_message = text;
        syntax_index = m_i;
        syntax_position = std::min(m_s.size(), m_i + 1);
        return false;
    }

    bool parse_value(Out& node) {
        // The caller has skipped whitespace and checked for the end.
        if (++m_values > m_limits.max_values) return peek_fault("too many values");
        mark_start(node, m_i);
        char c = m_s[m_i];
        bool ok;
        switch (c) {
            case 'n':
                ok = parse_ident("null");
                put_null(node);
                break;
            case 't':
                ok = parse_ident("true");
                put_boolean(node, true);
                break;
            case 'f':
                ok = parse_ident("false");
                put_boolean(node, false);
                break;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                ok = parse_number(node);
                break;
            case '"': {
                ++m_i;
                std::string text;
                ok = parse_string(text);
                put_string(node, std::move(text));
                break;
            }
            case '[':
                ok = parse_array(node);
                break;
            case '{':
                ok = parse_object(node);
                break;
            default:
                return peek_fault("expected value");
        }
        mark_end(node, m_i);
        return ok;
    }

    bool parse_ident(std::string_view word) {
        ++m_i;
        for (std::size_t k = 1; k < word.size(); ++k) {
            if (m_i >= m_s.size()) return fault("EOF while parsing a value");
            char c = m_s[m_i++];
            if (c != word[k]) return fault("expected ident");
        }
        return true;
    }

    bool peek_digit() const { return m_i < m_s.size() && m_s[m_i] >= '0' && m_s[m_i] <= '9'; }

    bool parse_number(Out& node) {
        std::size_t begin = m_i;
        bool negative = false;
        if (m_s[m_i] == '-') {
            negative = true;
            ++m_i;
        }
        if (m_i >= m_s.size()) return fault("EOF while parsing a value");
        char first = m_s[m_i++];
        if (first < '0' || first > '9') return fault("invalid number");
        bool is_float = false;
        bool overflow = false;
        std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
        if (first == '0') {
            if (peek_digit()) return peek_fault("invalid number");
        } else {
            while (peek_digit()) {
                std::uint64_t d = static_cast<std::uint64_t>(m_s[m_i] - '0');
                if (significand > (UINT64_MAX - d) / 10) overflow = true;
                if (!overflow) significand = significand * 10 + d;
                ++m_i;
            }
        }
        if (m_i < m_s.size() && m_s[m_i] == '.') {
            is_float = true;
            ++m_i;
            if (!peek_digit()) {
                if (m_i >= m_s.size()) return peek_fault("EOF while parsing a value");
                return peek_fault("invalid number");
            }
            while (peek_digit()) ++m_i;
        }
        if (m_i < m_s.size() && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
            is_float = true;
            ++m_i;
            if (m_i < m_s.size() && (m_s[m_i] == '+' || m_s[m_i] == '-')) ++m_i;
            if (m_i >= m_s.size()) return fault("EOF while parsing a value");
            char d = m_s[m_i++];
            if (d < '0' || d > '9') return fault("invalid number");
            while (peek_digit()) ++m_i;
        }
        if (!is_float && !overflow) {
            if (!negative) {
                put_unsigned(node, significand);
                return true;
            }
            // -0 and magnitudes below the signed range become floats.
            auto neg = static_cast<std::int64_t>(~significand + 1);
            if (neg < 0) {
                put_negative(node, neg);
                return true;
            }
            put_floating(node, -static_cast<double>(significand));
            return true;
        }
        // from_chars, unlike strtod, ignores the process locale (a desktop
        // toolkit may set one whose decimal mark is a comma).
        std::string_view literal = m_s.substr(begin, m_i - begin);
        std::string_view unsigned_literal = negative ? literal.substr(1) : literal;
        double value = 0.0;
        auto res = std::from_chars(unsigned_literal.data(), unsigned_literal.data() + unsigned_literal.size(), value);
        if (res.ec == std::errc::result_out_of_range) {
            if (magnitude_exponent(unsigned_literal) > 0) return fault("number out of range");
            value = 0.0;  // underflow reads as zero
        }
        if (std::isinf(value)) return fault("number out of range");
        put_floating(node, negative ? -value : value);
        return true;
    }

    // The decimal exponent of the first significant digit of a well-formed
    // unsigned number literal (clamped), to tell overflow from underflow.
    static long magnitude_exponent(std::string_view literal) {
        std::size_t e = literal.find_first_of("eE");
        std::string_view mantissa = literal.substr(0, e);
        long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view digits = literal.substr(e + 1);
            bool minus = !digits.empty() && digits[0] == '-';
            if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
            for (char c : digits) {
                exponent = std::min<long>(exponent * 10 + (c - '0'), 1'000'000'000L);
            }
            if (minus) exponent = -exponent;
        }
        std::size_t point = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, point);
        std::size_t first = whole.find_first_not_of('0');
        if (first != std::string_view::npos) return exponent + static_cast<long>(whole.size() - first) - 1;
        std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
        std::size_t nonzero = fraction.find_first_not_of('0');
        if (nonzero == std::string_view::npos) return std::numeric_limits<long>::min() / 2;
        return exponent - static_cast<long>(nonzero) - 1;
    }

    static void append_utf8(std::string& out, char32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    bool read_hex4(std::uint32_t& out) {
        if (m_i + 4 > m_s.size()) {
            m_i = m_s.size();
            return fault("EOF while parsing a string");
        }
        out = 0;
        for (int k = 0; k < 4; ++k) {
            char c = m_s[m_i++];
            std::uint32_t v;
            if (c >= '0' && c <= '9') {
                v = static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v = static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v = static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return fault("invalid escape");
            }
            out = out * 16 + v;
        }
        return true;
    }

    // The bytes up to the closing quote (or the end), which the decoded text
    // never exceeds: reserving them once keeps a large string (a photo as a
    // data URL) from being copied and over-allocated as it grows.
    std::size_t raw_string_extent() const {
        std::size_t i = m_i;
        while (i < m_s.size() && m_s[i] != '"') i += m_s[i] == '\\' ? 2 : 1;
        return std::min(i, m_s.size()) - m_i;
    }

    // After the opening quote.
    bool parse_string(std::string& out) {
        out.reserve(out.size() + raw_string_extent());
        while (true) {
            if (m_i >= m_s.size()) return fault("EOF while parsing a string");
            auto c = static_cast<unsigned char>(m_s[m_i]);
            if (c == '"') {
                ++m_i;
                return true;
            }
            if (c < 0x20) {
                ++m_i;
                return fault("control character (\\u0000-\\u001F) found while parsing a string");
            }
            if (c == '\\') {
                ++m_i;
                if (m_i >= m_s.size()) return fault("EOF while parsing a string");
                char e = m_s[m_i++];
                switch (e) {
                    case '"': out += '"'; break;
                    case '\\': out += '\\'; break;
                    case '/': out += '/'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'n': out += '\n'; break;
                    case 'r': out += '\r'; break;
                    case 't': out += '\t'; break;
                    case 'u': {
                        std::uint32_t cp;
                        if (!read_hex4(cp)) return false;
                        if (cp >= 0xDC00 && cp <= 0xDFFF) return fault("lone leading surrogate in hex escape");
                        if (cp >= 0xD800 && cp <= 0xDBFF) {
                            if (m_i >= m_s.size()) return fault("EOF while parsing a string");
                            if (m_s[m_i] != '\\') {
                                ++m_i;
                                return fault("unexpected end of hex escape");
                            }
                            ++m_i;
                            if (m_i >= m_s.size()) return fault("EOF while parsing a string");
                            if (m_s[m_i++] != 'u') return fault("unexpected end of hex escape");
                            std::uint32_t low;
                            if (!read_hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return fault("lone leading surrogate in hex escape");
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        }
                        append_utf8(out, cp);
                        break;
                    }
                    default:
                        return fault("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++m_i;
                continue;
            }
            char32_t decoded = 0;
            std::size_t len = util::detail::decode_utf8(m_s, m_i, decoded);
            if (len == 0) {
                ++m_i;
                return fault("invalid unicode code point");
            }
            out.append(m_s.substr(m_i, len));
            m_i += len;
        }
    }

    bool enter() {
        if (--m_remaining_depth == 0) return peek_fault("recursion limit exceeded");
        return true;
    }

    bool parse_array(Out& node) {
        begin_array(node);
        if (!enter()) return false;
        ++m_i;
        bool first = true;
        while (true) {
            skip_ws();
            if (m_i >= m_s.size()) return peek_fault("EOF while parsing a list");
            char c = m_s[m_i];
            if (c == ']') {
                ++m_i;
                break;
            }
            if (!first) {
                if (c != ',') return peek_fault("expected `,` or `]`");
                ++m_i;
                skip_ws();
                if (m_i >= m_s.size()) return peek_fault("EOF while parsing a value");
                if (m_s[m_i] == ']') return peek_fault("trailing comma");
            }
            first = false;
            Out element;
            bool ok = parse_value(element);
            // A container cut short is kept so readers see what came before
            // the fault; a scalar cut short is dropped.
            if (ok || is_container(element)) add_element(node, std::move(element));
            if (!ok) return false;
        }
        ++m_remaining_depth;
        return true;
    }

    bool parse_object(Out& node) {
        begin_object(node);
        if (!enter()) return false;
        ++m_i;
        bool first = true;
        while (true) {
            skip_ws();
            if (m_i >= m_s.size()) return peek_fault("EOF while parsing an object");
            char c = m_s[m_i];
            if (c == '}') {
                ++m_i;
                break;
            }
            if (!first) {
                if (c != ',') return peek_fault("expected `,` or `}`");
                ++m_i;
                skip_ws();
                if (m_i >= m_s.size()) return peek_fault("EOF while parsing a value");
                c = m_s[m_i];
            }
            first = false;
            if (c == '}') return peek_fault("trailing comma");
            if (c != '"') return peek_fault("key must be a string");
            ++m_i;
            std::string key;
            if (!parse_string(key)) return false;
            std::size_t key_end = m_i;
            skip_ws();
            if (m_i >= m_s.size()) return peek_fault("EOF while parsing an object");
            if (m_s[m_i] != ':') return peek_fault("expected `:`");
            ++m_i;
            skip_ws();
            if (m_i >= m_s.size()) return peek_fault("EOF while parsing a value");
            Out value;
            bool ok = parse_value(value);
            if (!ok && !is_container(value)) return false;
            // A container cut short is kept so readers see what came before
            // the fault; its end is the fault.
            add_member(node, std::move(key), key_end, std::move(value));
            if (!ok) return false;
        }
        ++m_remaining_depth;
        return true;
    }

    std::string_view m_s;
    TreeLimits m_limits;
    std::size_t m_i = 0;
    std::size_t m_values = 0;
    int m_remaining_depth;
};

// Marks containers that a fault cut short: their end is the fault, so that
// errors a reader finds at their end never precede the fault.
void close_open_nodes(Node& node, std::size_t fault_index) {
    if (node.kind == Value::Kind::array || node.kind == Value::Kind::object) {
        if (node.end == 0 || node.end > fault_index) node.end = fault_index;
        for (auto& child : node.elements) close_open_nodes(child, fault_index);
    }
}


}  // namespace
}  // namespace detail

// ---- Value

Value::Value(const Tree& tree) : m_tree(&tree) {}

Value::Value(const detail::DocumentData* doc, const detail::Node* node, Mode mode, std::size_t buffer_at)
    : m_doc(doc), m_node(node), m_mode(mode), m_buffer_at(buffer_at) {}

Value::Kind Value::kind() const {
    if (m_node) return m_node->kind;
    switch (m_tree->type()) {
        case Tree::value_t::null:
        case Tree::value_t::discarded:
            return Kind::null;
        case Tree::value_t::boolean:
            return Kind::boolean;
        case Tree::value_t::number_unsigned:
            return Kind::unsigned_integer;
        case Tree::value_t::number_integer:
            return m_tree->get<std::int64_t>() < 0 ? Kind::negative_integer : Kind::unsigned_integer;
        case Tree::value_t::number_float:
            return Kind::floating;
        case Tree::value_t::string:
            return Kind::string;
        case Tree::value_t::array:
        case Tree::value_t::binary:
            return Kind::array;
        case Tree::value_t::object:
            return Kind::object;
    }
    return Kind::null;
}

bool Value::boolean() const { return m_node ? m_node->boolean : m_tree->get<bool>(); }

std::uint64_t Value::unsigned_integer() const {
    if (m_node) return m_node->unsigned_integer;
    if (m_tree->is_number_unsigned()) return m_tree->get<std::uint64_t>();
    return static_cast<std::uint64_t>(m_tree->get<std::int64_t>());
}

std::int64_t Value::negative_integer() const { return m_node ? m_node->negative_integer : m_tree->get<std::int64_t>(); }

double Value::floating() const { return m_node ? m_node->floating : m_tree->get<double>(); }

std::string_view Value::string() const {
    if (m_node) return m_node->text;
    return m_tree->get_ref<const std::string&>();
}

std::size_t Value::size() const {
    if (m_node) return m_node->elements.size();
    if (m_tree->is_array() || m_tree->is_object()) return m_tree->size();
    return 0;
}

Value Value::element(std::size_t index) const {
    if (m_node) return Value(m_doc, &m_node->elements[index], m_mode, m_buffer_at);
    Value child((*m_tree)[index]);
    child.m_mode = m_mode;
    return child;
}

std::string_view Value::key(std::size_t index) const {
    if (m_node) return m_node->keys[index];
    auto it = m_tree->items().begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return it.key();
}

Value Value::member(std::size_t index) const {
    if (m_node) return Value(m_doc, &m_node->elements[index], m_mode, m_buffer_at);
    auto it = m_tree->begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    Value child(*it);
    child.m_mode = m_mode;
    return child;
}

std::optional<Value> Value::find(std::string_view key) const {
    if (!is_object()) return std::nullopt;
    if (m_node) {
        for (std::size_t i = 0; i < m_node->keys.size(); ++i) {
            if (m_node->keys[i] == key) return member(i);
        }
        return std::nullopt;
    }
    auto it = m_tree->find(std::string(key));
    if (it == m_tree->end()) return std::nullopt;
    Value child(*it);
    child.m_mode = m_mode;
    return child;
}

Value Value::buffered_within(const Value& owner) const {
    Value copy = *this;
    copy.m_mode = Mode::buffered;
    if (m_node) copy.m_buffer_at = owner.m_mode == Mode::buffered ? owner.m_buffer_at : owner.m_node->end;
    return copy;
}

Error Value::positioned(std::string text, std::size_t index) const {
    if (!m_doc) return Error(std::move(text));
    if (m_mode == Mode::buffered) index = m_buffer_at;
    m_doc->last_error_index = index;
    return Error(text + m_doc->position_text(index));
}

std::string Value::found() const {
    switch (kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return boolean() ? "boolean `true`" : "boolean `false`";
        case Kind::unsigned_integer:
            return "integer `" + std::to_string(unsigned_integer()) + "`";
        case Kind::negative_integer:
            return "integer `" + std::to_string(negative_integer()) + "`";
        case Kind::floating:
            return "floating point `" + detail::plain_f64(floating()) + "`";
        case Kind::string:
            return "string " + debug_quote(string());
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "null";
}

namespace {
bool is_container(Value::Kind k) { return k == Value::Kind::array || k == Value::Kind::object; }
}  // namespace

Error Value::invalid_type(std::string_view target) const {
    std::string text = "invalid type: " + found() + ", expected " + std::string(target);
    if (!m_node) return Error(std::move(text));
    // A streaming reader refuses a container before consuming its bracket.
    return positioned(std::move(text), is_container(kind()) ? m_node->start : m_node->end);
}

Error Value::invalid_value(std::string_view target) const {
    std::string text = "invalid value: " + found() + ", expected " + std::string(target);
    if (!m_node) return Error(std::move(text));
    return positioned(std::move(text), m_node->end);
}

Error Value::error(std::string text) const {
    if (!m_node) return Error(std::move(text));
    return positioned(std::move(text), m_node->end);
}

namespace {
std::size_t skip_json_whitespace(const std::string& s, std::size_t i) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    return i;
}
}  // namespace

Error Value::key_error(std::size_t index, std::string text, bool skip_whitespace) const {
    if (!m_node) return Error(std::move(text));
    std::size_t at = m_node->key_ends[index];
    if (skip_whitespace) at = skip_json_whitespace(m_doc->bytes, at);
    return positioned(std::move(text), at);
}

Error Value::element_start_error(std::size_t index, std::string text) const {
    if (!m_node) return Error(std::move(text));
    return positioned(std::move(text), m_node->elements[index].start + 1);
}

Error Value::start_error(std::string text) const {
    if (!m_node) return Error(std::move(text));
    return positioned(std::move(text), std::min(m_doc->bytes.size(), m_node->start + 1));
}

Error Value::after_whitespace_error(std::string text) const {
    if (!m_node) return Error(std::move(text));
    return positioned(std::move(text), skip_json_whitespace(m_doc->bytes, m_node->end));
}

// ---- Document

Document::Document(std::string_view bytes) : m_data(std::make_unique<detail::DocumentData>()) {
    m_data->bytes.assign(bytes.data(), bytes.size());
    detail::Parser<detail::Node> parser(m_data->bytes, TreeLimits{});
    parser.run(m_data->root);
    m_data->syntax_message = std::move(parser.syntax_message);
    m_data->syntax_index = parser.syntax_index;
    m_data->syntax_position = parser.syntax_position;
    if (m_data->syntax_message && m_data->root) detail::close_open_nodes(*m_data->root, m_data->syntax_index);
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

bool Document::has_root() const { return m_data->root.has_value(); }

Value Document::root() const { return Value(m_data.get(), &*m_data->root, Mode::stream, 0); }

std::optional<Error> Document::syntax_error() const {
    if (!m_data->syntax_message) return std::nullopt;
    return Error(*m_data->syntax_message + m_data->position_text(m_data->syntax_position));
}

Error Document::first_error(const Error& reader_error) const {
    if (m_data->syntax_message && m_data->last_error_index >= m_data->syntax_index) return *syntax_error();
    return reader_error;
}

Result<Tree> parse_tree(std::string_view text, const TreeLimits& limits) {
    detail::Parser<Tree> parser(text, limits);
    std::optional<Tree> root;
    if (!parser.run(root)) {
        return tl::unexpected<Error>(Error(*parser.syntax_message + detail::position_text(text, parser.syntax_position)));
    }
    return std::move(*root);
}

Result<void> check_syntax(std::string_view bytes) {
    Document doc(bytes);
    if (auto e = doc.syntax_error()) return tl::unexpected<Error>(*e);
    return {};
}

}  // namespace prv::util::json
