/*
 * Copies one file out of the working output folder to a chosen destination and supplies the naming
 * rules for that copy. A save is a chain of steps that each yield a value or a refusal: path
 * checks, reading the source into memory, resolving the target, taking the format from its
 * extension, writing, then journalling. The first refusal ends the chain, so the writer starts
 * only once the whole source is in memory. The naming functions keep no state; the test hook is
 * the one thing shared between calls.
 */
#include "saving/single_save.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/file_ops.h"
#include "runtime/working_folders.h"
#include "saving/detail/opened_file.h"
#include "saving/export_journal.h"
#include "saving/path_guard.h"
#include "util/path_rules.h"
#include "util/sys_error.h"
#include "util/text.h"

namespace prv::saving {

namespace {

using model::SaveErrorKind;

constexpr std::string_view k_compressed_suffix = "_compressed";
constexpr std::size_t k_max_stem_utf16_units = 255;

// Scanning bytes is enough for UTF-8 text: each byte of a multi-byte character is 0x80 or above,
// so none can be mistaken for one of the ASCII characters below.
bool has_forbidden_character(std::string_view value) {
    for (const char c : value) {
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
        // hence below 0x20, and refuse every name with an accent.
        if (static_cast<unsigned char>(c) < 0x20) return true;
        switch (c) {
            case '"':
            case '*':
            case '/':
            case ':':
            case '<':
            case '>':
            case '?':
            case '\\':
            case '|':
                return true;
            default:
                break;
        }
    }
    return false;
}

// Example: "com1 .txt" is cut at the point to "com1 ", loses its blank, becomes "COM1" and is
// reserved. "COM", "COM0" and "COM10" are not.
bool is_reserved_device_name(std::string_view trimmed) {
    std::string_view base = trimmed.substr(0, trimmed.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
    const std::string upper = util::to_unicode_upper(base);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    // The prefix test above guarantees three bytes, so substr cannot throw. A superscript digit
    // takes two bytes in UTF-8 and so needs its own comparison below.
    const std::string_view digit = std::string_view(upper).substr(3);
    if (digit.size() == 1) return digit[0] >= '1' && digit[0] <= '9';
    // The superscripts one, two and three.
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

// Reads the file to save. Where it lies is judged through handles, never
// through names that a racing process could re-point: the working output
// folder and the file's own folder are both opened one component at a time
// without following a link, and the file counts as inside only when the
// walk down to its folder passed through the very folder (device and inode)
// the walk to the working output folder reached. The file itself is opened
// from its folder's handle, without following a link and without blocking
// (a FIFO or device must not hang the UI thread), and judged by what the
// descriptor is.
Saved<std::vector<std::uint8_t>> read_compressed_bytes(const std::string& path) {
    // For messages only; the file system calls keep using the original bytes of the path.
    const std::string shown = util::lossy_utf8(path);
    const auto root = detail::walk_folder_without_links(runtime::working_output_dir().native());
    if (!root) {
        if (root.error().kind == ELOOP) {
            return refuse(SaveErrorKind::staging_refused,
                          "The working output folder is reached through a link, so nothing is saved from it.");
        }
        return refuse(classify_source_error("read compressed bytes", root.error()));
    }
    const auto name = util::path_file_name(path);
    const auto parent = util::path_parent(path);
    if (!name || !parent) {
        return refuse(SaveErrorKind::staging_refused, "The file to save is not a regular file: " + shown);
    }
    // Runs ahead of the folder walk as well as the open, so a test can swap either the folder or
    // the file. An empty std::function would throw if called, hence the check.
    if (detail::before_open_hook()) detail::before_open_hook()(path);
    const auto folder = detail::walk_folder_without_links(*parent);
    if (!folder) {
        if (folder.error().kind == ELOOP) {
            return refuse(SaveErrorKind::staging_refused, "The file to save is reached through a link: " + shown);
        }
        return refuse(classify_source_error("read compressed bytes", folder.error()));
    }
    // O_NOFOLLOW covers only the last component; the walk covers the folders above it. Opening
    // relative to the folder's handle means that renaming or replacing that folder now cannot
    // redirect the open. O_NOCTTY keeps a terminal device from becoming the process's controlling
    // terminal.
    detail::Descriptor file(platform::op_openat(folder->folder.get(), std::string(*name).c_str(),
                                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        // The name held no link when it was examined: one there now was
        // swapped in since, and is refused as a link.
        if (errno == ELOOP) {
            return refuse(SaveErrorKind::symlink_refused, "Refusing to follow symlink at compressed_path: " + shown);
        }
        return refuse(classify_source_error("read compressed bytes", errno));
    }

    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return refuse(classify_source_error("read compressed bytes", errno));
    // Comes before the size test because st_size says how much can be read only for a regular
    // file.
    if (!S_ISREG(info.st_mode)) {
        return refuse(SaveErrorKind::staging_refused, "The file to save is not a regular file: " + shown);
    }
    const platform::FileIdentity& working_output = root->chain.back();
    // With the output folder /w/out, a file in /w/out/a passes because its chain includes out; one
    // in /w/other does not, however its path is spelled.
    if (std::find(folder->chain.begin(), folder->chain.end(), working_output) == folder->chain.end()) {
        return refuse(SaveErrorKind::staging_refused, "The file to save is not in the working output folder: " + shown);
    }
    // Judged by its size before it is read, and again by what was read, in
    // case it grew in between.
    const auto too_large = [&shown] {
        return refuse(SaveErrorKind::staging_refused,
                      "The file to save is larger than 200 MB and cannot be saved: " + shown);
    };
    if (static_cast<std::uint64_t>(info.st_size) > k_max_saved_file_bytes) return too_large();
    // The extra byte tells a file of exactly 209,715,200 bytes, which is accepted, from one that
    // grew past the limit, without reading the rest of it.
    auto bytes = platform::read_open_file_at_most(file.get(), k_max_saved_file_bytes + 1);
    if (!bytes) return refuse(classify_source_error("read compressed bytes", bytes.error()));
    if (bytes->size() > k_max_saved_file_bytes) return too_large();
    return std::move(*bytes);
}

}  // namespace

// "IMG_1_Compressed.jpg" gives "IMG_1". One suffix is removed at most, so
// "a_compressed_compressed.jpg" gives "a_compressed", and "_compressed.jpg" gives none.
std::optional<std::string> source_stem(std::string_view path) {
    const auto name = util::path_file_name(path);
    if (!name || !util::is_valid_utf8(*name)) return std::nullopt;
    std::string stem(*util::path_file_stem(path));
    // The size test must come first: for a shorter stem the subtraction would wrap around and
    // substr would throw.
    if (stem.size() >= k_compressed_suffix.size() &&
        util::equals_ascii_case_insensitive(std::string_view(stem).substr(stem.size() - k_compressed_suffix.size()),
                                            k_compressed_suffix)) {
        stem.resize(stem.size() - k_compressed_suffix.size());
    }
    if (stem.empty()) return std::nullopt;
    return stem;
}

bool is_valid_windows_stem(std::string_view value) {
    if (has_forbidden_character(value)) return false;
    const std::string_view trimmed = util::trim_unicode_white_space(value);
    // Also protects the next line, since back() on an empty view is undefined.
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return false;
    // Looks at the untrimmed value, because that is what becomes the name. Leading blanks are
    // allowed, but the device check uses the trimmed form, so " con" is still refused.
    if (value.back() == ' ' || value.back() == '.') return false;
    if (is_reserved_device_name(trimmed)) return false;
    return util::utf16_length(value) <= k_max_stem_utf16_units;
}

Saved<std::string> resolve_requested_name(std::string_view destination, std::string_view compressed_path,
                                          const RenameMap& rename_map) {
    const std::string unchanged(destination);
    const auto stem = source_stem(compressed_path);
    // Comes before any lookup, so a path without a usable stem is not renamed even if the map
    // holds it as an exact key.
    if (!stem) return unchanged;

    const std::string* value = nullptr;
    // An exact key wins at once, even when other keys share its stem.
    if (const auto exact = rename_map.find(std::string(compressed_path)); exact != rename_map.end()) {
        value = &exact->second;
    } else {
        int matches = 0;
        for (const auto& [key, entry] : rename_map) {
            // Keys "/a/x_compressed.jpg" and "/b/x.png" both give "x", which makes two matches and
            // no rename. A key without a stem never matches, as the stem sought is known to exist.
            if (source_stem(key) == stem) {
                ++matches;
                value = &entry;
            }
        }
        // Two photos with one stem: which one the user meant is unknown.
        if (matches != 1) return unchanged;
    }
    // Not null here: either the exact entry or the single match has set it. It points into the
    // caller's map, which stays unchanged during the call.
    if (value->empty()) return unchanged;
    if (!is_valid_windows_stem(*value)) {
        return refuse(SaveErrorKind::unknown, "The requested filename is not valid on Windows.");
    }

    std::string name = *value;
    // The extension goes after the whole value, even one with a point: "Trip.v2" for "/d/x.jpg"
    // gives "/d/Trip.v2.jpg". An empty extension is skipped so that the name does not end in a
    // point.
    if (const auto ext = util::path_extension(destination); ext && !ext->empty() && util::is_valid_utf8(*ext)) {
        name += ".";
        name += *ext;
    }
    const auto parent = util::path_parent(destination);
    if (!parent) return name;
    return util::path_join(*parent, name);
}

model::SaveResult to_save_result(const AtomicWriteOutcome& outcome) {
    // Filled by position, so the order must follow the fields of SaveResult.
    return model::SaveResult{outcome.requested_path, outcome.final_path, outcome.renamed, outcome.verification_warning};
}

Saved<model::SaveResult> save_single_compressed_image(std::string_view compressed_path_in,
                                                      std::string_view destination_path, const RenameMap& rename_map) {
    // Before anything touches the file system.
    if (auto refused = unusable_path_error(compressed_path_in, SaveErrorKind::staging_refused,
                                           "The path of the file to save")) {
        return refuse(*refused);
    }
    if (auto refused = unusable_path_error(destination_path, SaveErrorKind::path_too_long, "The destination path")) {
        return refuse(*refused);
    }
    const std::string compressed_path(compressed_path_in);
    if (auto fits = check_path_length(compressed_path); !fits) {
        return refuse(SaveErrorKind::path_too_long, fits.error().message);
    }
    struct stat info {};
    // stat follows links and lstat does not, so this block catches a link whose target exists. If
    // stat fails, as for a missing file or a dangling link, the read below reports the refusal.
    if (platform::op_stat(compressed_path.c_str(), &info) == 0) {
        if (platform::op_lstat(compressed_path.c_str(), &info) != 0) {
            return refuse(classify_source_error("symlink_metadata on compressed_path", errno));
        }
        if (S_ISLNK(info.st_mode)) {
            return refuse(SaveErrorKind::symlink_refused,
                          "Refusing to follow symlink at compressed_path: " + util::lossy_utf8(compressed_path));
        }
    }
    auto bytes = read_compressed_bytes(compressed_path);
    if (!bytes) return refuse(bytes.error());

    auto target = resolve_requested_name(destination_path, compressed_path, rename_map);
    if (!target) return refuse(target.error());
    // Taken from the resolved target, whose extension still comes from the destination and not
    // from the source file.
    auto format = output_format_from_path(*target);
    if (!format) return refuse(format.error());
    auto written = write_atomic_noclobber(*target, *format, *bytes);
    if (!written) return refuse(written.error());

    // Reached only after a successful write, and given the writer's final path, which can differ
    // from the target asked for.
    record_exported_paths(written->final_path);
    return to_save_result(*written);
}

void set_before_open_hook_for_testing(std::function<void(const std::string&)> hook) {
    detail::before_open_hook() = std::move(hook);
}

}  // namespace prv::saving
