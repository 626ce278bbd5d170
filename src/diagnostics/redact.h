#pragma once
// The redaction of free text in error reports: file paths, e-mail addresses
// and key-like tokens are replaced with fixed tokens, while web addresses stay
// readable without their user information, query and fragment.
// Thread safety: re-entrant; the compiled expressions are built once, on
// first use, and shared read-only.

#include <string>
#include <string_view>

namespace prv::diagnostics {

inline constexpr std::string_view k_redacted_path = "<redacted-path>";
inline constexpr std::string_view k_redacted_email = "<redacted-email>";
inline constexpr std::string_view k_redacted_key = "<redacted-key>";
// A whole field that could not be redacted (a match limit was hit), and a
// stack-frame path without a file name.
inline constexpr std::string_view k_redacted = "<redacted>";

// Six passes, each over the result of the one before: web addresses lose
// their user information ("user:password@") and their query (or, without
// one, their fragment); addresses are shielded behind "__PRAVO_URL_<n>__";
// file paths, and every path below a Linux home folder or mount root
// (/home, /root, /media, /mnt, /run/user) whole, blanks in folder names
// included, become "<redacted-path>"; the addresses come back; e-mail
// addresses become "<redacted-email>"; key-like tokens become
// "<redacted-key>". Bytes that are not UTF-8 become U+FFFD first. When the
// expression engine hits one of its limits the whole text becomes
// "<redacted>", so nothing unredacted can leave.
std::string redact_text(std::string_view text);

}  // namespace prv::diagnostics
