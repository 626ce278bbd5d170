#pragma once
// The one UTF-8 decoder behind util's text rules, debug quoting and strict
// JSON parser, so that all three agree on what is well-formed.
// Internal to util.
// Thread safety: re-entrant.

#include <cstddef>
#include <string_view>

namespace prv::util::detail {

// Decodes the well-formed sequence at `pos` (which must be inside `s`). On
// success stores the code point in `out` and answers the sequence's length
// (1 to 4). On failure (an overlong form, a surrogate, a value above
// U+10FFFF, a stray or missing continuation byte) answers 0 and stores in
// `bad_length` the length of the maximal subpart that could have begun a
// well-formed sequence (at least 1), per the Unicode substitution practice.
std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& out, std::size_t& bad_length);

// The same without the length of an ill-formed subpart.
inline std::size_t decode_utf8(std::string_view s, std::size_t pos, char32_t& out) {
    std::size_t bad_length = 0;
    return decode_utf8(s, pos, out, bad_length);
}

}  // namespace prv::util::detail
