#pragma once
// Path component rules as the core documents them (on '/'-separated text),
// which differ from std::filesystem's: trailing separators and "."
// components are ignored, a path ending in ".." has no file name, and a name
// whose only point is its first character is all stem.
// Thread safety: every function is re-entrant; no file system access.

#include <optional>
#include <string>
#include <string_view>

namespace prv::util {

// The last component: "a/b.txt" -> "b.txt", "a/b/" -> "b", "a/b/." -> "b";
// none for "/", "", ".", "..", "a/..".
std::optional<std::string_view> path_file_name(std::string_view path);

// The file name before its last point: "a.tar.gz" -> "a.tar", ".hidden" ->
// ".hidden", "notes." -> "notes", "README" -> "README"; none without a file
// name.
std::optional<std::string_view> path_file_stem(std::string_view path);

// The file name after its last point, unless that point is the first
// character: "a.tar.gz" -> "gz", "notes." -> "" (empty), ".hidden" -> none.
std::optional<std::string_view> path_extension(std::string_view path);

// The path without its last component, trailing separators and "."
// components dropped: "a/b/c" -> "a/b", "/a" -> "/", "a" -> "" (empty, the
// current folder), "a/.." -> "a"; none for "/" and "".
std::optional<std::string_view> path_parent(std::string_view path);

// Whether the text can stand for a path at all. On this platform a path may
// hold any byte but NUL; a text with a NUL would reach the system cut short
// at it, naming another file than the text shows, so it names none.
bool can_name_a_path(std::string_view text);

// Joins a folder and a name with one '/' (an empty folder gives the name).
std::string path_join(std::string_view folder, std::string_view name);

}  // namespace prv::util
