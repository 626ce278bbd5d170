#pragma once
// The working input folder during one import call: emptying it, staging a
// photo's bytes as a working copy under a cleaned unique name, testing
// whether any working copy is left, and the resize pass that rewrites
// working copies in place when the request carries a target box.
// Thread safety: one import call at a time owns the folder and its tables.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "imaging/format_detect.h"
#include "model/compression.h"
#include "util/result.h"

namespace prv::batch {

// What one import call knows about its photos; all keys compare as exact text.
struct ImportTables {
    std::map<std::string, std::string> digests;  // working-copy name -> SHA-256 of the bytes received
    std::map<std::string, std::uint64_t> sizes;  // SHA-256 -> number of bytes received
    // SHA-256 -> the format of the bytes received, by their content (when
    // recognised): what the user's file is, whatever its working copy became.
    std::map<std::string, imaging::ImageFormat> formats;
    std::set<std::string> taken;                 // working-copy names given out
    std::set<std::string> resized;               // working-copy names the resize pass rewrote
};

// Deletes the folder with everything in it (when it can be examined) and
// creates it again with its parents. Errors: the system's text.
Result<void> clear_input_folder(const std::filesystem::path& folder);

// Writes `bytes` as a working copy named by cleaned_working_name and
// unique_working_name, directly (not through the I/O pool), and records its
// digest and the format of `bytes` in the tables. Errors: the system's text (a partly written copy
// stays).
Result<void> stage_photo(const std::filesystem::path& folder, std::string_view filename,
                         std::span<const std::uint8_t> bytes, const std::string& digest, ImportTables& tables);

// Whether the folder holds at least one regular file. Errors: the system's
// text when it cannot be listed.
Result<bool> input_folder_has_file(const std::filesystem::path& folder);

}  // namespace prv::batch
