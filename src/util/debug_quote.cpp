/*
 * Turns text into a double-quoted literal in which invisible or ill-formed content shows up as
 * escapes. One loop decodes a code point at a time and either escapes it or copies its original
 * bytes. The public functions differ only in whether a single quote is escaped and whether the
 * result is wrapped in Some().
 */
#include "util/debug_quote.h"

#include <cstdint>
#include <cstdio>

#include <unicode/uchar.h>

#include "util/detail/utf8.h"

namespace prv::util {
namespace {

bool printable(char32_t c) {
    if (c == U' ') return true;
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x7F) return true;
    // Beyond ASCII the ICU general category decides, so a no-break space (U+00A0) is refused as a
    // separator while the plain blank was accepted above.
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

std::string quote_impl(std::string_view text, bool escape_single_quote) {
    std::string out = "\"";
    char buf[16];
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        // An ill-formed sequence is shown byte by byte.
        std::size_t len = detail::decode_utf8(text, i, c);
        // Advancing by a single byte lets decoding resume at the very next one, so a valid
        // character after a stray byte is still shown as itself.
        if (len == 0) {
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
            continue;
        }
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            case U'\'':
                out += escape_single_quote ? "\\'" : "'";
                break;
            default:
                if (!printable(c) || (c >= 0x300 && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND))) {
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out.append(text.substr(i, len));
                }
        }
        i += len;
    }
    out += '"';
    return out;
}

}  // namespace

std::string debug_quote(std::string_view text) { return quote_impl(text, false); }
std::string debug_quote_path(std::string_view path) { return quote_impl(path, true); }
std::string debug_some(std::string_view text) { return "Some(" + debug_quote(text) + ")"; }
std::string debug_some_path(std::string_view path) { return "Some(" + debug_quote_path(path) + ")"; }

}  // namespace prv::util
