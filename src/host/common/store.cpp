/*
 * Keeps the contents of the permitted store file in memory and moves them between memory and disk.
 * The public calls go through file(), which refuses other names and loads the contents on first
 * use; get, set and remove then touch only the copy in memory, and save() alone writes it out. A
 * generation counter, raised by each change, tells save() which of two overlapping saves has the
 * newer contents. The locks on the file table, on the data and on writing are never held together,
 * so there is no locking order to keep.
 */
#include "host/common/store.h"

#include <cerrno>
#include <span>
#include <system_error>

#include "platform/file_ops.h"
#include "util/json.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "util/uuid.h"

namespace prv::host {

namespace {

using nlohmann::json;

// Reads the file; a file that is missing gives an empty object, one that
// cannot be used is set aside first.
json read_or_set_aside(const std::filesystem::path& path) {
    // One byte more than the maximum is asked for, so a file of exactly 4194304 bytes is accepted
    // while a longer one shows itself as too large.
    auto bytes = platform::read_file_at_most(path.string(), StoreFiles::k_max_file_bytes + 1);
    // Only a missing file returns here; any other read error falls through to the rename.
    if (!bytes && bytes.error().kind == ENOENT) return json::object();
    if (bytes && bytes->size() <= StoreFiles::k_max_file_bytes) {
        const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        auto tree = util::json::parse_tree(text);
        if (tree && tree->is_object()) return std::move(*tree);
    }
    // The damaged file is kept for whoever wants to look at it; the tips it
    // held come back as not yet seen.
    const std::filesystem::path aside =
        path.parent_path() / (path.stem().string() + ".malformed." + util::uuid_v4() + ".json");
    (void)platform::op_rename(path.c_str(), aside.c_str());
    return json::object();
}

}  // namespace

std::string store_refusal(std::string_view name) {
    return "Store file not allowed: " + util::lossy_utf8(name) + " (the store holds " +
           std::string(k_tips_store_file) + " only)";
}

StoreFiles::StoreFiles(std::function<Result<std::filesystem::path>()> folder) : m_folder(std::move(folder)) {}

Result<std::shared_ptr<StoreFiles::File>> StoreFiles::file(std::string_view name) {
    if (name != k_tips_store_file) return fail(store_refusal(name));
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_files.find(name); it != m_files.end()) return it->second;
    }
    // The folder lookup and the disk read run without m_mutex, so a slow load does not hold up
    // calls for a file already loaded. A failure is not remembered: the next call tries again.
    auto folder = m_folder();
    if (!folder) return fail(folder.error());
    auto entry = std::make_shared<File>();
    entry->path = *folder / std::string(name);
    json loaded = read_or_set_aside(entry->path);
    {
        std::lock_guard lock(entry->data_mutex);
        entry->data = std::move(loaded);
    }
    std::lock_guard lock(m_mutex);
    // Two first uses at once: the entry made first is the one kept.
    auto [it, inserted] = m_files.emplace(std::string(name), std::move(entry));
    // When another thread was first, `it` points to that thread's entry, so both callers share one
    // File and its locks. `entry` may have been moved from and must not be used here.
    return it->second;
}

Result<void> StoreFiles::load(std::string_view name) {
    auto entry = file(name);
    if (!entry) return fail(entry.error());
    return {};
}

Result<std::optional<json>> StoreFiles::get(std::string_view name, std::string_view key) {
    auto entry = file(name);
    if (!entry) return fail(entry.error());
    File& f = **entry;
    std::lock_guard lock(f.data_mutex);
    auto it = f.data.find(key);
    if (it == f.data.end()) return std::optional<json>();
    // A copy, so the caller may use it after the lock is released. A key stored as JSON null gives
    // a filled optional holding null, unlike an absent key.
    return std::optional<json>(*it);
}

Result<void> StoreFiles::set(std::string_view name, std::string_view key, json value) {
    auto entry = file(name);
    if (!entry) return fail(entry.error());
    File& f = **entry;
    std::lock_guard lock(f.data_mutex);
    f.data[std::string(key)] = std::move(value);
    ++f.generation;
    return {};
}

Result<bool> StoreFiles::remove(std::string_view name, std::string_view key) {
    auto entry = file(name);
    if (!entry) return fail(entry.error());
    File& f = **entry;
    std::lock_guard lock(f.data_mutex);
    const bool erased = f.data.erase(std::string(key)) > 0;
    if (erased) ++f.generation;
    return erased;
}

Result<void> StoreFiles::save(std::string_view name) {
    auto entry = file(name);
    if (!entry) return fail(entry.error());
    File& f = **entry;
    std::string text;
    std::uint64_t generation = 0;
    {
        // Text and generation are taken under one lock so that they belong together. Say one save
        // copies generation 3 and another copies 4 and writes first: the first then finds 3 < 4
        // and reports success without writing.
        std::lock_guard lock(f.data_mutex);
        text = util::json::to_compact(f.data);
        generation = f.generation;
    }
    std::lock_guard lock(f.write_mutex);
    // A save that took its copy earlier than one already written would put
    // older contents back.
    if (generation < f.written_generation) return {};
    std::error_code ec;
    std::filesystem::create_directories(f.path.parent_path(), ec);
    auto written = platform::replace_file(
        f.path.string(), std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!written) return fail(written.error());
    // Set only after a successful write, so a failed save does not make an older pending one skip
    // its own.
    f.written_generation = generation;
    return {};
}

}  // namespace prv::host
