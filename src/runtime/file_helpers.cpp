/*
 * Hashes files, finds or claims free names, lists folders and looks for links along a path,
 * keeping no state between calls. Both naming routes split the path once and then count upwards
 * through numbered_candidate; unique_path_in_folder only looks at each name, while
 * claim_unique_file lets the creating open decide. The listing functions are layers:
 * list_input_folder filters through list_regular_files, which builds on list_folder_entries. File
 * access goes mostly through the platform::op_ wrappers, whose failures are read from errno.
 */
#include "runtime/file_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/file_ops.h"
#include "runtime/working_folders.h"
#include "util/path_rules.h"
#include "util/sha256.h"
#include "util/sys_error.h"

namespace prv::runtime {

namespace {

Error digest_io_error(int error_number) {
    return Error("I/O error: " + util::system_error_text(error_number), error_number);
}

// Because stat follows links, a dangling link counts as free here, whereas the exclusive open in
// claim_unique_file finds the same name taken.
bool is_taken(const std::string& path) {
    struct stat info {};
    return platform::op_stat(path.c_str(), &info) == 0;
}

// The parts a numbered name is built from.
struct NameParts {
    std::string folder;  // "" joins as the bare name
    std::string stem;
    std::string extension;  // empty: no ".ext" part
};

// "pics/archive.tar.gz" splits into "pics", "archive.tar" and "gz", so the number lands before the
// last extension only. A path without a parent falls back to ".", and one without a file name to
// the stem "file".
NameParts split_for_numbering(std::string_view path) {
    NameParts parts;
    const auto parent = util::path_parent(path);
    parts.folder = parent ? std::string(*parent) : std::string(".");
    const auto stem = util::path_file_stem(path);
    parts.stem = stem ? std::string(*stem) : std::string("file");
    const auto extension = util::path_extension(path);
    if (extension) parts.extension = std::string(*extension);
    return parts;
}

// The path as lstat must see it to report a link rather than resolve it: a
// trailing "/" or "/." makes the system follow the last component.
std::string without_trailing_separators(std::string path) {
    // Repeats because the endings can be stacked: "a/b/./" loses "/", then "/.", and ends as
    // "a/b". The size tests keep "/" and "/." whole, so the root never becomes an empty path.
    for (;;) {
        if (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        } else if (path.size() > 2 && path.ends_with("/.")) {
            path.resize(path.size() - 2);
        } else {
            return path;
        }
    }
}

std::string numbered_candidate(const NameParts& parts, std::uint64_t n) {
    std::string name = parts.stem + " (" + std::to_string(n) + ")";
    if (!parts.extension.empty()) name += "." + parts.extension;
    return util::path_join(parts.folder, name);
}

}  // namespace

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    const int fd = platform::op_open(path.c_str(), O_RDONLY);
    if (fd < 0) return fail(digest_io_error(errno));
    util::Sha256 digest;
    std::uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = platform::op_read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // Saved before the close, which may overwrite errno.
            const int error = errno;
            platform::op_close(fd);
            return fail(digest_io_error(error));
        }
        if (n == 0) break;
        // A read may return fewer bytes than the buffer holds, so only the n bytes just read are
        // hashed.
        digest.update(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(n)));
    }
    platform::op_close(fd);
    const auto result = digest.finish();
    return util::to_hex(result);
}

std::string sha256_bytes_hex(std::span<const std::uint8_t> bytes) { return util::sha256_hex(bytes); }

std::string sha256_bytes_hex(std::string_view bytes) { return util::sha256_hex(bytes); }

std::string unique_path_in_folder(std::string_view path) {
    const std::string given(path);
    if (!is_taken(given)) return given;
    const NameParts parts = split_for_numbering(path);
    for (std::uint64_t n = 1;; ++n) {
        std::string candidate = numbered_candidate(parts, n);
        if (!is_taken(candidate)) return candidate;
    }
}

// Closing the descriptor leaves the empty file in place, and that file is what keeps the name
// reserved for the caller.
Result<std::string> claim_unique_path(std::string_view path) {
    auto claimed = claim_unique_file(path);
    if (!claimed) return fail(claimed.error());
    platform::op_close(claimed->fd);
    return std::move(claimed->path);
}

Result<ClaimedFile> claim_unique_file(std::string_view path, const CandidateCheck& check) {
    const NameParts parts = split_for_numbering(path);
    for (std::uint64_t n = 0;; ++n) {
        // Round 0 tries the path exactly as given. If "photo.jpg" and "photo (1).jpg" both exist,
        // two opens fail with EEXIST and round 2 creates "photo (2).jpg".
        std::string candidate = n == 0 ? std::string(path) : numbered_candidate(parts, n);
        if (check) {
            // Runs before the open, so a refused candidate is never created.
            if (auto allowed = check(candidate); !allowed) return fail(allowed.error());
        }
        // O_EXCL already refuses a link at the name; O_NOFOLLOW says so.
        const int fd =
            platform::op_open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return ClaimedFile{std::move(candidate), fd};
        // Only a taken name moves on to the next number; an error such as a missing folder would
        // repeat for every candidate and the loop would not end.
        if (errno != EEXIST) return fail(util::os_error(errno));
    }
}

Result<std::vector<FolderEntry>> list_folder_entries(const std::filesystem::path& folder) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return fail(util::os_error(errno));
    std::vector<FolderEntry> entries;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (entry == nullptr) break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        FolderEntry item;
        item.path = folder / std::string(name);
        struct stat info {};
        // An entry that stat cannot examine still goes into the list, marked as not regular;
        // list_regular_files is what drops it.
        item.regular_file = platform::op_stat(item.path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
        entries.push_back(std::move(item));
    }
    ::closedir(listing);
    return entries;
}

Result<std::vector<std::filesystem::path>> list_regular_files(const std::filesystem::path& folder) {
    auto entries = list_folder_entries(folder);
    if (!entries) return fail(entries.error());
    std::vector<std::filesystem::path> files;
    for (auto& entry : *entries) {
        if (entry.regular_file) files.push_back(std::move(entry.path));
    }
    return files;
}

std::vector<std::filesystem::path> list_input_folder() {
    return list_regular_files(working_input_dir()).value_or(std::vector<std::filesystem::path>{});
}

// Goes upwards from the full path, so "a/b/c" is tested first, then "a/b", then "a". It stops at
// the first link, or when no parent or an empty one is left.
bool has_linked_component(const std::filesystem::path& path) {
    std::string current = path.native();
    while (!current.empty()) {
        struct stat info {};
        if (platform::op_lstat(without_trailing_separators(current).c_str(), &info) == 0) {
            if (S_ISLNK(info.st_mode)) return true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            // Used as a safety check before reading or writing: what cannot
            // be examined is not trusted.
            return true;
        }
        const auto parent = util::path_parent(current);
        if (!parent) break;
        current = std::string(*parent);
    }
    return false;
}

}  // namespace prv::runtime
