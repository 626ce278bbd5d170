#pragma once
// The key-value store of the front end: the tips store "hints.json", a JSON
// object kept in the application data folder, loaded on first use and
// written back only when the page asks to save. The page reaches no other
// file through it: the core's own files (settings, the export journal) live
// in the same folder.
// Thread safety: every member may be called from any thread. Each file's
// contents sit behind their own lock, held only to read or change them;
// saves of one file are serialised by a second lock, taken after the first
// is released, and a save never writes contents older than a save already
// written, so writes from two windows or two calls never interleave and the
// newest contents win.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace prv::host {

class StoreFiles {
public:
    // Files larger than this are not read; they are set aside like a
    // malformed file.
    static constexpr std::uint64_t k_max_file_bytes = 4u * 1024u * 1024u;

    // `folder` answers the folder the files live in (the application data
    // folder); it is asked on each file's first use.
    explicit StoreFiles(std::function<Result<std::filesystem::path>()> folder);

    // Loads the file when it is not loaded yet. A missing file loads as an
    // empty object; a file that is not a JSON object (or cannot be read) is
    // renamed to "<stem>.malformed.<uuid>.json" beside it and loads as empty.
    // Errors: any name but k_tips_store_file (store_refusal), or no folder.
    Result<void> load(std::string_view name);

    // The value of `key`, or nothing when it is absent. Loads first if
    // needed.
    Result<std::optional<nlohmann::json>> get(std::string_view name, std::string_view key);
    Result<void> set(std::string_view name, std::string_view key, nlohmann::json value);
    // Answers whether the key was there.
    Result<bool> remove(std::string_view name, std::string_view key);

    // Writes the file through a temporary file and a rename (compact JSON,
    // keys sorted). Errors carry the system's text.
    Result<void> save(std::string_view name);

private:
    struct File {
        std::mutex data_mutex;
        nlohmann::json data = nlohmann::json::object();  // guarded by data_mutex
        std::uint64_t generation = 0;                    // guarded by data_mutex
        std::filesystem::path path;                      // set once when the entry is made
        std::mutex write_mutex;
        std::uint64_t written_generation = 0;            // guarded by write_mutex
    };

    Result<std::shared_ptr<File>> file(std::string_view name);

    std::function<Result<std::filesystem::path>()> m_folder;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<File>, std::less<>> m_files;  // guarded by m_mutex
};

// The one file the page's store may use.
inline constexpr std::string_view k_tips_store_file = "hints.json";

// The refusal of every other name: "Store file not allowed: <name> (the
// store holds hints.json only)", the name with bytes that are not UTF-8 as
// U+FFFD.
std::string store_refusal(std::string_view name);

}  // namespace prv::host
