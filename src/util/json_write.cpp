// The one JSON writer: numbers, strings, records and trees.

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "util/detail/json_node.h"
#include "util/json.h"

namespace prv::util::json {
namespace {

// Shortest round-trip digits of a finite value, as a digit string without
// point and the decimal exponent of the first digit.
template <typename F>
void shortest_digits(F value, std::string& digits, int& exponent) {
    // The shortest scientific form of a double needs at most 24 characters, so the buffer cannot
    // run out and res.ec is not examined. For 1500 it holds "1.5e+03", which ends as digits "15"
    // and exponent 3.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    // The sign is dropped here because format_float has already written it from signbit.
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    std::size_t e = s.find('e');
    std::string_view mantissa = s.substr(0, e);
    digits.clear();
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    exponent = std::atoi(std::string(s.substr(e + 1)).c_str());
}

// Writes a float as JSON text. Exponents from plain_low to plain_high, both included, give plain
// decimals, others the e form. Plain output always carries a point, so a whole number still reads
// as a float: 3 becomes "3.0".
template <typename F>
std::string format_float(F value, int plain_low, int plain_high) {
    // JSON has no spelling for NaN or the infinities, so they become null; this must precede the
    // digit code, which expects an exponent.
    if (!std::isfinite(value)) return "null";
    std::string out;
    // signbit rather than value < 0, so that negative zero keeps its sign and comes out as "-0.0".
    if (std::signbit(value)) out += '-';
    if (value == 0) {
        out += "0.0";
        return out;
    }
    std::string digits;
    int d = 0;
    shortest_digits(value, digits, d);
    if (d >= plain_low && d <= plain_high) {
        if (d >= 0) {
            // An exponent of d means d + 1 digits before the point. 1500 has digits "15" and d =
            // 3, so two zeros are padded to give "1500.0"; 12.5 has digits "125" and d = 1, so it
            // splits into "12" and "5".
            auto int_len = static_cast<std::size_t>(d) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            // A negative exponent leaves -d - 1 zeros after the point: 0.00012 has digits "12" and
            // d = -4, giving "0." then "000" then "12".
            out.append(static_cast<std::size_t>(-d - 1), '0');
            out += digits;
        }
        return out;
    }
    // One digit stands before the point, and a single digit gets no point at all: 1e20 gives
    // "1e+20", 1.5e-7 gives "1.5e-7". The exponent sign is written in both directions, without
    // zero padding.
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += d < 0 ? '-' : '+';
    out += std::to_string(d < 0 ? -d : d);
    return out;
}

}  // namespace

namespace detail {
// With no exponent limit, 1e20 comes out as "100000000000000000000.0", so very large or small
// values can run to hundreds of characters.
std::string plain_f64(double value) {
    // Plain for every exponent: the widest range the double allows.
    return format_float(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}
}  // namespace detail

// The overload keeps float precision: 0.1f prints as "0.1", where widening it to double first
// would print the digits of its rounding error. At the upper limit 1e12f is still plain, and 1e13f
// becomes "1e+13".
std::string format_f32(float value) { return format_float(value, -6, 12); }
std::string format_f64(double value) { return format_float(value, -5, 15); }

// Appends text as a JSON string with its quotes. Only the quote, the backslash and control bytes
// below 0x20 are escaped; bytes from 0x80 up are copied unchanged, so UTF-8 sequences stay whole.
void append_quoted(std::string& out, std::string_view text) {
    static const char k_hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the c < 0x20 test
        // below; the cast prevents that.
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += k_hex[c >> 4];
                    out += k_hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

// ---- Writer

Writer::Writer(Style style) : m_style(style) {}

void Writer::newline_indent() {
    m_out += '\n';
    m_out.append(m_levels.size() * 2, ' ');
}

// Every value and key passes through here before its own text, which is what places the commas and
// line breaks. A new method that writes a value must call it first, exactly once.
void Writer::before_value() {
    // A value after a key belongs to the entry that key() already separated, so it only clears the
    // flag. For {"a":1,"b":2} the comma is written by the second key, not by the value 2.
    if (m_after_key) {
        m_after_key = false;
        return;
    }
    if (m_levels.empty()) return;
    Level& level = m_levels.back();
    if (!level.empty) m_out += ',';
    level.empty = false;
    if (m_style == Style::pretty) newline_indent();
}

Writer& Writer::begin_object() {
    before_value();
    m_out += '{';
    m_levels.push_back({true, true});
    return *this;
}

// Needs an open level, since back() and pop_back() are undefined on an empty vector. The level is
// popped before the indent so that the closing brace lines up with the line that opened it; an
// empty object stays "{}" in both styles.
Writer& Writer::end_object() {
    bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (m_style == Style::pretty && !empty) newline_indent();
    m_out += '}';
    return *this;
}

Writer& Writer::begin_array() {
    before_value();
    m_out += '[';
    m_levels.push_back({false, true});
    return *this;
}

Writer& Writer::end_array() {
    bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (m_style == Style::pretty && !empty) newline_indent();
    m_out += ']';
    return *this;
}

// Writes the separator, the name and the colon, then leaves m_after_key set; exactly one value
// must follow, or the next separator is lost.
Writer& Writer::key(std::string_view name) {
    before_value();
    append_quoted(m_out, name);
    m_out += m_style == Style::pretty ? ": " : ":";
    m_after_key = true;
    return *this;
}

Writer& Writer::null() {
    before_value();
    m_out += "null";
    return *this;
}

Writer& Writer::boolean(bool value) {
    before_value();
    m_out += value ? "true" : "false";
    return *this;
}

Writer& Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    m_out += std::to_string(value);
    return *this;
}

Writer& Writer::integer(std::int64_t value) {
    before_value();
    m_out += std::to_string(value);
    return *this;
}

Writer& Writer::float32(float value) {
    before_value();
    m_out += format_f32(value);
    return *this;
}

Writer& Writer::float64(double value) {
    before_value();
    m_out += format_f64(value);
    return *this;
}

Writer& Writer::string(std::string_view text) {
    before_value();
    append_quoted(m_out, text);
    return *this;
}

// The text goes in unparsed and is not re-indented in pretty style, so the caller must pass one
// complete JSON value.
Writer& Writer::raw(std::string_view json_text) {
    before_value();
    m_out += json_text;
    return *this;
}

// Walks the value recursively through the public methods above, so separators and number forms
// match hand-written output. Stack use grows with the nesting depth.
Writer& Writer::tree(const Tree& value) {
    switch (value.type()) {
        case Tree::value_t::null:
        case Tree::value_t::discarded:
            return null();
        case Tree::value_t::boolean:
            return boolean(value.get<bool>());
        case Tree::value_t::number_unsigned:
            return unsigned_integer(value.get<std::uint64_t>());
        case Tree::value_t::number_integer:
            return integer(value.get<std::int64_t>());
        case Tree::value_t::number_float:
            return float64(value.get<double>());
        case Tree::value_t::string:
            return string(value.get_ref<const std::string&>());
        case Tree::value_t::array:
            begin_array();
            for (const auto& element : value) tree(element);
            return end_array();
        // JSON has no byte type, so binary data becomes an array of numbers from 0 to 255.
        case Tree::value_t::binary:
            begin_array();
            for (auto byte : value.get_binary()) unsigned_integer(byte);
            return end_array();
        case Tree::value_t::object:
            // The tree's object keeps its keys in ascending byte order.
            begin_object();
            for (const auto& [k, v] : value.items()) {
                key(k);
                tree(v);
            }
            return end_object();
    }
    return *this;
}

std::string to_compact(const Tree& value) {
    Writer w;
    w.tree(value);
    return w.take();
}

}  // namespace prv::util::json
