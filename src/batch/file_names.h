#pragma once
// Names of the working copies: cleaning a photo's name by Windows rules
// (kept on Linux too: the files travel to shops and to Windows machines),
// the cleaned working-copy name of a photo, and making it unique within one
// import call.
// Thread safety: pure functions; the taken-names set belongs to one call.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace prv::batch {

// A name Windows accepts as a file name, never empty, at most 255 bytes:
// control characters (U+0000-U+001F, U+007F-U+009F) dropped; < > : " / \ |
// ? * each replaced by "_"; runs of spaces and runs of underscores each
// collapsed to one; spaces, dots and underscores trimmed from both ends; a
// reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, any case)
// given a leading "_"; cut to at most 255 bytes without splitting a
// character; "image" when nothing is left. Each step runs once, in this
// order. Input that is not UTF-8 is read in its lossy form.
std::string sanitize_file_name(std::string_view name);

// A name split at its last dot as Windows splits it: a name without a dot,
// or whose only dot is its first character, is all stem; "a." has an empty
// extension.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};
NameParts split_name(std::string_view name);

// The last component of `filename` read as a path whose components "/" and
// "\" both separate (trailing separators and "." components ignored); none
// when it ends in ".." or has no component.
std::optional<std::string> last_name_component(std::string_view filename);

// The working-copy name of a photo: the last component's stem cleaned with
// sanitize_file_name ("image" when there is none), then "." and the
// extension as it was when there is a non-empty one. The extension loses its
// control characters only, so that a NUL can never cut the name short.
std::string cleaned_working_name(std::string_view filename);

// The longest working-copy name staging gives: the file system's 255 bytes
// less what the road to an output can add to it, so that no name derived
// from it (the PNG of a conversion, "<stem>_compressed.webp" with a " (n)"
// clash number, a vault copy) passes the limit: "_compressed" (11), a
// " (9999)" (7), ".webp" in place of the extension (5), and "~", a digest
// tag and "-99" when a shortened name is made unique (12).
inline constexpr std::size_t k_max_working_name_bytes = 255 - 11 - 7 - 5 - 12;

// `name` when it has at most k_max_working_name_bytes; otherwise, as the
// saving road shortens a name, its stem cut between characters, "~" and the
// digest's first 8 characters, then "." and the extension, within that
// length. An extension longer than half of it is dropped (the content, not
// the name, tells the format).
std::string fit_working_name(std::string_view name, std::string_view digest);

// fit_working_name(cleaned) when it is not taken yet; otherwise its stem,
// "~" and the digest's first 8 characters, then "-1", "-2", ... until free,
// each followed by "." and the extension when there is a non-empty one.
// Adds the answer to `taken` (names compare as exact text).
std::string unique_working_name(std::string_view cleaned, std::string_view digest, std::set<std::string>& taken);

}  // namespace prv::batch
