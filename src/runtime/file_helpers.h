#pragma once
// Small stateless file helpers shared by the encoders, the pipelines, saving
// and the vault: SHA-256 digests as lower-case hex, free numbered names,
// the working-input listing and the linked-path test.
// Thread safety: every function is re-entrant and takes no lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace prv::runtime {

// SHA-256 of the file's content as 64 lower-case hex digits, streamed
// through an 8 KiB buffer. On an open or read failure the Error's message
// is "I/O error: " followed by the system's text (the display form of the
// vault's I/O copy-check error) and `kind` is the errno value.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// SHA-256 of the bytes as 64 lower-case hex digits. Cannot fail.
std::string sha256_bytes_hex(std::span<const std::uint8_t> bytes);
std::string sha256_bytes_hex(std::string_view bytes);

// The given path text unchanged when nothing exists there (metadata read
// following links; any failure counts as free), else the first free
// numbered name in the same folder: "photo (1).jpg", "archive.tar (1).gz",
// ".hidden (1)", "notes (1)" for "notes.", "file (1)" when the path has no
// file name. Only looks: it reserves nothing, so use claim_unique_path when
// the name must not be taken by someone else in between.
std::string unique_path_in_folder(std::string_view path);

// Chooses a free name by the same numbering and creates it as an empty
// file with O_CREAT|O_EXCL in the same step (mode 0666 before the umask),
// moving to the next number when the name is taken meanwhile. Answers the
// created path text; any failure other than "exists" is the system's text
// with errno as `kind`. The caller owns the created file.
Result<std::string> claim_unique_path(std::string_view path);

// A file claim_unique_file created, still open for writing.
struct ClaimedFile {
    std::string path;
    int fd = -1;  // owned by the caller, who closes it
};
// Refuses a candidate name before it is tried; its error ends the claim.
using CandidateCheck = std::function<Result<void>(const std::string& candidate)>;
// claim_unique_path that keeps the new file open (write-only, close-on-exec;
// a link at a candidate name counts as taken and is never followed), so
// that the caller writes into exactly the file it created. `check`, when
// given, sees every candidate before it is tried.
Result<ClaimedFile> claim_unique_file(std::string_view path, const CandidateCheck& check = {});

// One entry of a folder listing.
struct FolderEntry {
    std::filesystem::path path;
    bool regular_file = false;  // links followed; false when it cannot be examined
};

// Every entry directly inside `folder` ("." and ".." left out), in listing
// order. A folder that cannot be opened fails with the system's text (errno
// as `kind`); an error while reading the listing ends it early.
Result<std::vector<FolderEntry>> list_folder_entries(const std::filesystem::path& folder);

// The regular files (links followed) directly inside `folder`, in listing
// order; sub-folders, dangling links and entries that cannot be examined are
// left out. A folder that cannot be opened fails with the system's text
// (errno as `kind`); an error while reading the listing ends it early.
Result<std::vector<std::filesystem::path>> list_regular_files(const std::filesystem::path& folder);

// list_regular_files of the working input folder, with a folder that cannot
// be opened giving an empty list. Aborts with "Input path not initialized"
// before the working folders are set.
std::vector<std::filesystem::path> list_input_folder();

// Whether the path itself or any folder above it (walked textually: the
// path is not made absolute or resolved) is a symbolic link. Fails closed:
// a component whose metadata cannot be read for a reason other than "does
// not exist" counts as linked. A trailing "/" or "/." does not hide a link.
bool has_linked_component(const std::filesystem::path& path);

}  // namespace prv::runtime
