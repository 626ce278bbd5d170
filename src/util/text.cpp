/*
 * Checks, repairs, measures, trims and case-maps UTF-8 text, and decodes percent escapes. The
 * Unicode functions walk the bytes with decode_utf8, where a length of 0 marks a malformed
 * sequence and `bad` tells how many bytes to skip. Full case mapping goes through UTF-16 and ICU,
 * while the ASCII functions work byte by byte and leave other bytes alone. The trim functions
 * return views into the caller's text, so that text must outlive them.
 */
#include "util/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <vector>

#include "util/detail/utf8.h"

namespace prv::util {

namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

using detail::decode_utf8;

// Decodes the code point that ends at `end` (exclusive); answers its start,
// or npos when the bytes before `end` do not end a well-formed sequence.
std::size_t decode_back(std::string_view s, std::size_t end, char32_t& out) {
    // Steps back over continuation bytes to a possible lead byte, at most four bytes because no
    // UTF-8 sequence is longer.
    std::size_t start = end;
    for (int k = 0; k < 4 && start > 0; ++k) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
    }
    std::size_t bad = 0;
    const std::size_t len = decode_utf8(s, start, out, bad);
    // The sequence must end exactly at `end`. For C3 A9 A9 the walk reaches C3, whose sequence is
    // two bytes long and not three, so the stray last byte is reported as malformed.
    if (len == 0 || start + len != end) return std::string_view::npos;
    return start;
}

enum class CaseMapping { lower, upper };

// Maps the case of a whole text at once, since a mapping can depend on neighbouring letters.
// Malformed input is repaired first, and if ICU fails the repaired text is returned with its case
// unchanged.
std::string map_case(std::string_view text, CaseMapping mapping) {
    const std::string source = is_valid_utf8(text) ? std::string(text) : lossy_utf8(text);
    if (source.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // A call without a buffer only measures. ICU reports that as U_BUFFER_OVERFLOW_ERROR, so this
    // status counts as success here and in the UTF-8 measurement below.
    u_strFromUTF8(nullptr, 0, &units, source.data(), static_cast<int32_t>(source.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return source;
    std::vector<UChar> wide(static_cast<std::size_t>(units) + 1);
    // ICU functions return at once when the status they are given already holds a failure, so it
    // must be reset before each call.
    status = U_ZERO_ERROR;
    u_strFromUTF8(wide.data(), units + 1, nullptr, source.data(), static_cast<int32_t>(source.size()), &status);
    if (U_FAILURE(status)) return source;

    // Full mappings can grow the text (e.g. "ß" -> "SS"): ask, then retry.
    std::vector<UChar> mapped(static_cast<std::size_t>(units) * 3 + 8);
    int32_t mapped_units = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        status = U_ZERO_ERROR;
        // The empty locale name selects ICU's root rules, so the result does not depend on the
        // user's language; Turkish dotless i rules, for example, do not apply.
        mapped_units = mapping == CaseMapping::lower
                           ? u_strToLower(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), units, "", &status)
                           : u_strToUpper(mapped.data(), static_cast<int32_t>(mapped.size()), wide.data(), units, "", &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow mapped_units holds the length needed, so the second attempt has enough
            // room, with one unit for the terminator.
            mapped.resize(static_cast<std::size_t>(mapped_units) + 1);
            continue;
        }
        break;
    }
    if (U_FAILURE(status)) return source;

    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, mapped.data(), mapped_units, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return source;
    // The extra byte takes ICU's terminating NUL and is cut off again by the final resize.
    std::string out(static_cast<std::size_t>(bytes) + 1, '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), bytes + 1, nullptr, mapped.data(), mapped_units, &status);
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<std::size_t>(bytes));
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = decode_utf8(bytes, pos, cp, bad);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// Each malformed stretch that decode_utf8 reports becomes one U+FFFD, and well-formed sequences
// are copied unchanged. The result can be longer than the input, since a single bad byte turns
// into three.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = decode_utf8(bytes, pos, cp, bad);
        if (len == 0) {
            out += k_replacement;
            pos += bad;
        } else {
            out.append(bytes.substr(pos, len));
            pos += len;
        }
    }
    return out;
}

// Counts the UTF-16 units the text would take after lossy_utf8, without building it. Code points
// from U+10000 up need a surrogate pair, so "a" followed by an emoji such as U+1F600 counts 3.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = decode_utf8(text, pos, cp, bad);
        if (len == 0) {
            units += 1;  // one U+FFFD
            pos += bad;
        } else {
            units += cp >= 0x10000 ? 2 : 1;
            pos += len;
        }
    }
    return units;
}

// The code points with the Unicode White_Space property. Zero-width space U+200B and the byte
// order mark U+FEFF do not have it, so trimming keeps them.
bool is_unicode_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

std::string_view trim_start_unicode_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t cp = 0;
        std::size_t bad = 0;
        const std::size_t len = decode_utf8(text, pos, cp, bad);
        // Malformed bytes count as content and stop the trimming, here and at the other end.
        if (len == 0 || !is_unicode_white_space(cp)) break;
        pos += len;
    }
    return text.substr(pos);
}

std::string_view trim_end_unicode_white_space(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        char32_t cp = 0;
        const std::size_t start = decode_back(text, end, cp);
        if (start == std::string_view::npos || !is_unicode_white_space(cp)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trim_unicode_white_space(std::string_view text) {
    return trim_end_unicode_white_space(trim_start_unicode_white_space(text));
}

std::string to_unicode_lower(std::string_view text) { return map_case(text, CaseMapping::lower); }
std::string to_unicode_upper(std::string_view text) { return map_case(text, CaseMapping::upper); }

// Bytes of multi-byte UTF-8 sequences lie outside A to Z, so they pass unchanged and the length
// stays the same.
std::string to_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string to_ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
    // ASCII folding never changes the length, so texts of different sizes cannot match. Letters
    // beyond ASCII must match byte for byte: "É" and "é" differ.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Decodes %XX in one pass, so decoded output is not decoded again: "%2541" gives "%41". Incomplete
// or non-hex escapes such as "%2" or "%zz" stay as written, and '+' is not turned into a space.
// The result can hold any byte, NUL included, and need not be valid UTF-8.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                // Skips the two hex digits; the loop's own step passes the percent sign.
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace prv::util
