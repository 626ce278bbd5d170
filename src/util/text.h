#pragma once
// Text rules shared by the core: lossy UTF-8, UTF-16 length, Unicode
// White_Space trimming, full Unicode casing (ICU), ASCII casing and
// percent-decoding.
// Thread safety: every function is re-entrant.

#include <cstddef>
#include <string>
#include <string_view>

namespace prv::util {

// Whether the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 with each maximal ill-formed subsequence replaced by
// one U+FFFD ("\xFF\xFF" gives two, the truncated "\xE2\x82" gives one).
std::string lossy_utf8(std::string_view bytes);

// The number of UTF-16 code units of the text (ill-formed input is counted
// as its lossy form).
std::size_t utf16_length(std::string_view text);

// Whether the code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t code_point);

// The text without leading/trailing Unicode White_Space (U+0009-U+000D,
// U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000). Ill-formed bytes are not white space.
std::string_view trim_unicode_white_space(std::string_view text);
std::string_view trim_start_unicode_white_space(std::string_view text);
std::string_view trim_end_unicode_white_space(std::string_view text);

// Full Unicode case mapping, locale-independent ("ß" upper-cases to "SS",
// "İ" lower-cases to "i̇"). Ill-formed input is mapped in its lossy form.
std::string to_unicode_lower(std::string_view text);
std::string to_unicode_upper(std::string_view text);

// ASCII-only casing: other bytes are left as they are.
std::string to_ascii_lower(std::string_view text);
std::string to_ascii_upper(std::string_view text);
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b);

// Each "%XX" (two hex digits, either case) becomes its byte; a "%" without
// two hex digits after it stays as it is. Nothing else changes ("+" too).
std::string percent_decode(std::string_view text);

}  // namespace prv::util
