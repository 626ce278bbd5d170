#pragma once
// Debug quoting of texts and paths, as they appear inside error texts and
// diagnostic lines: "name" with escapes, and Some("name") for present values.
// Thread safety: re-entrant.

#include <string>
#include <string_view>

namespace prv::util {

// The text between double quotes. \" \\ \t \r \n \0 are escaped; other
// control, format, separator (except the blank), private-use, unassigned and
// combining (grapheme-extending) characters are written as \u{hex} in lower
// case; bytes that are not valid UTF-8 are written as \xNN, one per byte.
std::string debug_quote(std::string_view text);

// The quoting of a path or file name: as debug_quote, and a single quote is
// escaped too (\').
std::string debug_quote_path(std::string_view path);

// "Some(" + debug_quote(text) + ")" and "Some(" + debug_quote_path(path) + ")".
std::string debug_some(std::string_view text);
std::string debug_some_path(std::string_view path);

}  // namespace prv::util
