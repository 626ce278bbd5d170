#include "saving/temp_ledger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "saving/detail/opened_file.h"
#include "saving/detail/own_file.h"
#include "saving/detail/temp_record.h"
#include "util/path_rules.h"
#include "util/sha256.h"
#include "util/sys_error.h"
#include "util/uuid.h"

namespace prv::saving {

namespace detail {

namespace {

constexpr std::string_view k_ledger_suffix = ".ledger";
// A ledger being made: locked before it is renamed to ".ledger", so that no
// sweep ever finds the ledger of a live process unlocked.
constexpr std::string_view k_new_suffix = ".new";
// Rewritten with only its open entries once it grows past this.
constexpr std::size_t k_rewrite_bytes = 256 * 1024;
// No ledger of ours grows near this; a larger file is read this far only.
constexpr std::uint64_t k_max_read_bytes = 16ull * 1024 * 1024;
// How long a leftover whose folder cannot be reached is carried over.
constexpr std::int64_t k_carry_seconds = 30ll * 24 * 60 * 60;

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (error != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        out += static_cast<char>(value);
    }
    return out;
}

bool is_temp_file_name(std::string_view name) {
    constexpr std::string_view k_prefix = ".pravolin_";
    constexpr std::string_view k_suffix = ".tmp";
    if (name.size() != k_prefix.size() + 6 + k_suffix.size()) return false;
    if (!name.starts_with(k_prefix) || !name.ends_with(k_suffix)) return false;
    return std::all_of(name.begin() + k_prefix.size(), name.end() - k_suffix.size(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

bool write_text(int fd, std::string_view text) {
    return platform::write_all(fd, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).has_value();
}

std::string identity_line(std::uint64_t id, const platform::FileIdentity& file, const platform::FileIdentity& folder) {
    return "= " + std::to_string(id) + " " + std::to_string(file.device) + " " + std::to_string(file.inode) + " " +
           std::to_string(folder.device) + " " + std::to_string(folder.inode) + "\n";
}

// A new ledger file in `folder` holding `text`, flushed, under its final
// ".ledger" name, with the folder flushed too; locked for as long as its
// descriptor (answered with its path) stays open.
Result<std::pair<Descriptor, std::string>> make_ledger_file(const std::string& folder, std::string_view text) {
    if (auto made = platform::create_folder_chain(folder); !made) return fail(made.error());
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::string stem = util::path_join(folder, util::random_alphanumeric(12));
        const std::string making = stem + std::string(k_new_suffix);
        Descriptor fd(platform::op_open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST) continue;
            return fail(util::os_error(errno));
        }
        // Without locks on this file system a sweep cannot tell live from
        // ended, and leaves every ledger alone: recording still does no harm.
        // A sweep that locked the new file first would read it as an ended
        // process's: it is left to that sweep, and another name is drawn.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
        if (!write_text(fd.get(), text) || (!text.empty() && ::fdatasync(fd.get()) != 0)) {
            const int error = errno;
            platform::op_unlink(making.c_str());
            return fail(util::os_error(error));
        }
        const std::string path = stem + std::string(k_ledger_suffix);
        // A sweep may have taken the unlocked instant before the lock for an
        // abandoned ledger and removed it: then draw again.
        if (platform::op_rename(making.c_str(), path.c_str()) != 0) continue;
        sync_folder(folder);
        return std::pair<Descriptor, std::string>(std::move(fd), path);
    }
    return fail(util::os_error(EEXIST));
}

}  // namespace

// This process's ledger: its open entries are kept in memory too, so that
// the file can be emptied or rewritten without reading it back. One line
// per event, numbers in decimal:
//   "+ <id> <seconds since 1970> <path as hex bytes>"  before the file is
//       created (flushed to the device before the creation);
//   "= <id> <device> <inode> <folder device> <folder inode>"  once it exists;
//   "- <id>"  once its name is durably gone.
class Ledger {
public:
    static Result<std::shared_ptr<Ledger>> open(const std::string& folder) {
        auto made = make_ledger_file(folder, "");
        if (!made) return fail(made.error());
        auto ledger = std::make_shared<Ledger>();
        ledger->m_folder = folder;
        ledger->m_file = std::make_shared<LedgerFile>(std::move(made->first));
        ledger->m_path = std::move(made->second);
        return ledger;
    }

    ~Ledger() {
        // Nothing in flight: the ledger has nothing left to say.
        if (!m_abandoned.load() && m_open.empty()) platform::op_unlink(m_path.c_str());
    }

    // A ledger inherited by a forked child belongs to the parent: the child
    // leaves its file alone.
    void abandon() { m_abandoned.store(true); }

    // Records the paths with one write, and answers their ids once the
    // records are on the device.
    Result<std::vector<std::uint64_t>> add(const std::vector<std::string>& paths) {
        std::vector<std::uint64_t> ids;
        std::uint64_t sequence = 0;
        std::shared_ptr<LedgerFile> file;
        {
            std::lock_guard lock(m_mutex);
            const std::string seconds = std::to_string(now_seconds());
            std::vector<std::string> lines;
            std::string text;
            for (const std::string& path : paths) {
                ids.push_back(++m_last_id);
                const std::string hex =
                    util::to_hex({reinterpret_cast<const std::uint8_t*>(path.data()), path.size()});
                lines.push_back("+ " + std::to_string(ids.back()) + " " + seconds + " " + hex + "\n");
                text += lines.back();
            }
            if (!write_text(m_file->fd.get(), text)) return fail(util::os_error(errno));
            m_size += text.size();
            for (std::size_t i = 0; i < ids.size(); ++i) m_open.emplace(ids[i], std::move(lines[i]));
            sequence = ++m_file->appended;
            file = m_file;
        }
        // The records must be on the device before the files exist. Threads
        // recording at once share one flush: whoever flushes covers every
        // write made before it started.
        // A flush that fails leaves the records as a crash of the process
        // (not of the machine) would find them: kept, and still answered.
        std::lock_guard flush(m_flush_mutex);
        // Counted per file: a flush of a file that a rewrite has since
        // replaced says nothing of the lines written to its successor.
        if (file->flushed.load() >= sequence) return ids;
        const std::uint64_t covered = file->appended.load();
        if (::fdatasync(file->fd.get()) == 0) raise_flushed(*file, covered);
        return ids;
    }

    void identify(std::uint64_t id, const platform::FileIdentity& file, const platform::FileIdentity& folder) {
        std::lock_guard lock(m_mutex);
        const auto entry = m_open.find(id);
        if (entry == m_open.end()) return;
        const std::string line = identity_line(id, file, folder);
        if (!write_text(m_file->fd.get(), line)) return;
        m_size += line.size();
        entry->second += line;
    }

    void close(std::uint64_t id) {
        std::lock_guard lock(m_mutex);
        if (m_open.erase(id) == 0) return;
        if (m_open.empty()) {
            // Nothing in flight, so nothing to lose: the ledger starts over.
            if (::ftruncate(m_file->fd.get(), 0) == 0) {
                m_size = 0;
                return;
            }
        }
        const std::string line = "- " + std::to_string(id) + "\n";
        if (write_text(m_file->fd.get(), line)) m_size += line.size();
        if (m_size > m_rewrite_at) rewrite();
    }

private:
    // Under m_mutex: a new ledger holding only the open entries takes this
    // one's place. It is flushed and named before the old one goes, so a
    // crash in between leaves both, which a sweep reads alike.
    void rewrite() {
        std::string text;
        for (const auto& [id, lines] : m_open) text += lines;
        auto made = make_ledger_file(m_folder, text);
        if (!made) {
            // Tried again only once the ledger has grown as much again.
            m_rewrite_at = m_size * 2;
            return;
        }
        platform::op_unlink(m_path.c_str());
        // Made flushed with every open entry in it: its own count starts at 0.
        m_file = std::make_shared<LedgerFile>(std::move(made->first));
        m_path = std::move(made->second);
        m_size = text.size();
        // Many entries in flight at once make a large ledger that rewriting
        // would not shrink: the bound grows with them.
        m_rewrite_at = std::max(k_rewrite_bytes, 2 * m_size);
    }

    // One ledger file, with the count of the appends made to it (one per
    // add) and how many of them are known to be on the device.
    struct LedgerFile {
        explicit LedgerFile(Descriptor descriptor) : fd(std::move(descriptor)) {}
        Descriptor fd;
        std::atomic<std::uint64_t> appended{0};  // written under Ledger::m_mutex
        std::atomic<std::uint64_t> flushed{0};
    };

    static void raise_flushed(LedgerFile& file, std::uint64_t covered) {
        std::uint64_t flushed = file.flushed.load();
        while (flushed < covered && !file.flushed.compare_exchange_weak(flushed, covered)) {
        }
    }

    std::mutex m_mutex;
    std::string m_folder;                 // guarded by m_mutex
    std::string m_path;                   // guarded by m_mutex
    std::shared_ptr<LedgerFile> m_file;   // guarded by m_mutex; kept alive by flushes in progress
    std::map<std::uint64_t, std::string> m_open;  // guarded by m_mutex: id to its lines
    std::uint64_t m_last_id = 0;          // guarded by m_mutex
    std::size_t m_size = 0;               // guarded by m_mutex
    std::size_t m_rewrite_at = k_rewrite_bytes;  // guarded by m_mutex
    std::atomic<bool> m_abandoned{false};
    std::mutex m_flush_mutex;             // one flush at a time; never taken with m_mutex
};

namespace {

struct LedgerState {
    std::mutex mutex;
    std::optional<std::string> folder;  // guarded by mutex
    std::shared_ptr<Ledger> ledger;     // guarded by mutex
    pid_t owner = 0;                    // guarded by mutex: the process that opened `ledger`
    bool reported = false;              // guarded by mutex
};

LedgerState& state() {
    static auto* s = new LedgerState();  // never destroyed: records may outlive static destruction
    return *s;
}

std::shared_ptr<Ledger> current_ledger() {
    LedgerState& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.folder) return nullptr;
    if (s.ledger && s.owner == ::getpid()) return s.ledger;
    if (s.ledger) {
        s.ledger->abandon();
        s.ledger.reset();
    }
    auto opened = Ledger::open(*s.folder);
    if (!opened) {
        if (!s.reported) {
            s.reported = true;
            std::fprintf(stderr,
                         "[pravolin] temporary file ledger unavailable (informational only; output files "
                         "unaffected): %s\n",
                         opened.error().message.c_str());
        }
        return nullptr;
    }
    s.ledger = std::move(*opened);
    s.owner = ::getpid();
    return s.ledger;
}

}  // namespace

TempRecord TempRecord::before_creating(const std::string& path) {
    return std::move(before_creating_all({path}).front());
}

std::vector<TempRecord> TempRecord::before_creating_all(const std::vector<std::string>& paths) {
    std::vector<TempRecord> records(paths.size());
    auto ledger = paths.empty() ? nullptr : current_ledger();
    if (!ledger) return records;
    auto ids = ledger->add(paths);
    if (!ids) return records;
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].m_ledger = ledger;
        records[i].m_id = (*ids)[i];
    }
    return records;
}

void TempRecord::created(const platform::FileIdentity& file, const platform::FileIdentity& folder) {
    if (m_ledger) m_ledger->identify(m_id, file, folder);
}

void TempRecord::done() {
    if (!m_ledger) return;
    m_ledger->close(m_id);
    m_ledger.reset();
}

void sync_folder(const std::string& folder) {
    const Descriptor fd(platform::op_open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (fd.get() >= 0) (void)platform::op_fsync(fd.get());
}

}  // namespace detail

namespace {

using detail::Descriptor;

// One recorded temporary file, as a ledger read back tells it.
struct Entry {
    std::string added_line;
    std::string identity_line;
    std::int64_t added_at = 0;
    std::string path;
    std::optional<platform::FileIdentity> file;
    std::optional<platform::FileIdentity> folder;
};

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

template <typename T>
bool number_of(std::string_view text, T& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// The entries still open in a ledger's text. A torn or unknown line (the
// last one of a killed process may be half written) is skipped.
std::vector<Entry> open_entries(std::string_view text) {
    std::map<std::uint64_t, Entry> open;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const auto fields = fields_of(line);
        std::uint64_t id = 0;
        if (fields.size() < 2 || !number_of(fields[1], id)) continue;
        if (fields[0] == "+" && fields.size() == 4) {
            Entry entry;
            auto path = detail::bytes_of_hex(fields[3]);
            if (!path || !number_of(fields[2], entry.added_at)) continue;
            entry.path = std::move(*path);
            entry.added_line = std::string(line) + "\n";
            open[id] = std::move(entry);
        } else if (fields[0] == "=" && fields.size() == 6) {
            const auto found = open.find(id);
            platform::FileIdentity file;
            platform::FileIdentity folder;
            if (found == open.end() || !number_of(fields[2], file.device) || !number_of(fields[3], file.inode) ||
                !number_of(fields[4], folder.device) || !number_of(fields[5], folder.inode)) {
                continue;
            }
            found->second.file = file;
            found->second.folder = folder;
            found->second.identity_line = std::string(line) + "\n";
        } else if (fields[0] == "-" && fields.size() == 2) {
            open.erase(id);
        }
    }
    std::vector<Entry> entries;
    for (auto& [id, entry] : open) entries.push_back(std::move(entry));
    return entries;
}

enum class Leftover { removed, settled, unreachable };

Leftover remove_leftover(const Entry& entry, std::set<std::string>& touched_folders) {
    const auto name = util::path_file_name(entry.path);
    const auto parent = util::path_parent(entry.path);
    // Whatever a ledger says, only a name of the writer's own pattern is
    // ever removed.
    if (!name || !parent || !detail::is_temp_file_name(*name) || !util::can_name_a_path(entry.path)) {
        return Leftover::settled;
    }
    const std::string folder = parent->empty() ? std::string(".") : std::string(*parent);
    const Descriptor folder_fd(platform::op_open(folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (folder_fd.get() < 0) return Leftover::unreachable;
    if (entry.folder) {
        struct stat info {};
        if (::fstat(folder_fd.get(), &info) != 0) return Leftover::unreachable;
        // Another folder under that name now: our file is not in it.
        if (platform::identity_of(info) != *entry.folder) return Leftover::settled;
    }
    const uid_t user = ::geteuid();
    const auto is_ours = [&entry, user](const struct stat& info) {
        if (info.st_uid != user) return false;
        if (entry.file) return platform::identity_of(info) == *entry.file;
        // Killed before it noted which file it made: the file was made an
        // instant before, and nothing was written into it yet.
        return info.st_size == 0 && info.st_nlink == 1;
    };
    switch (detail::remove_own_file_at(folder_fd.get(), std::string(*name), is_ours)) {
        case detail::Removal::removed:
            touched_folders.insert(folder);
            return Leftover::removed;
        case detail::Removal::failed:
            return Leftover::unreachable;
        case detail::Removal::absent:
        case detail::Removal::not_ours:
            return Leftover::settled;
    }
    return Leftover::settled;
}

// Sweeps one ledger of an ended process (locked by `fd` now); answers the
// number of files removed.
std::size_t sweep_ledger(const std::string& folder, const std::string& path, int fd) {
    auto bytes = platform::read_open_file_at_most(fd, detail::k_max_read_bytes);
    if (!bytes) return 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::size_t removed = 0;
    std::set<std::string> touched_folders;
    std::string carried;
    const auto entries = open_entries(text);
    std::size_t carried_count = 0;
    const std::int64_t now = detail::now_seconds();
    for (const Entry& entry : entries) {
        switch (remove_leftover(entry, touched_folders)) {
            case Leftover::removed:
                ++removed;
                break;
            case Leftover::unreachable:
                if (now - entry.added_at < detail::k_carry_seconds) {
                    carried += entry.added_line + entry.identity_line;
                    ++carried_count;
                }
                break;
            case Leftover::settled:
                break;
        }
    }
    // The removals are made durable before the ledger that records them goes.
    for (const std::string& touched : touched_folders) detail::sync_folder(touched);
    // Nothing could be settled: the ledger stays as it is for the next sweep.
    if (carried_count == entries.size() && carried_count > 0) return removed;
    if (carried_count > 0 && !detail::make_ledger_file(folder, carried)) return removed;
    platform::op_unlink(path.c_str());
    return removed;
}

}  // namespace

void set_temp_ledger_dir(const std::filesystem::path& data_folder) {
    detail::LedgerState& s = detail::state();
    std::lock_guard lock(s.mutex);
    if (!s.folder) s.folder = (data_folder / k_temp_ledger_folder_name).native();
}

void replace_temp_ledger_dir_for_testing(const std::optional<std::filesystem::path>& data_folder) {
    detail::LedgerState& s = detail::state();
    std::lock_guard lock(s.mutex);
    s.folder.reset();
    if (data_folder) s.folder = (*data_folder / k_temp_ledger_folder_name).native();
    s.ledger.reset();
    s.reported = false;
}

std::size_t sweep_recorded_temp_files() {
    std::optional<std::string> folder;
    {
        detail::LedgerState& s = detail::state();
        std::lock_guard lock(s.mutex);
        folder = s.folder;
    }
    if (!folder) return 0;
    std::vector<std::string> names;
    if (DIR* listing = ::opendir(folder->c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (name.ends_with(detail::k_ledger_suffix) || name.ends_with(detail::k_new_suffix)) {
                names.emplace_back(name);
            }
        }
        ::closedir(listing);
    }
    std::size_t removed = 0;
    for (const std::string& name : names) {
        const std::string path = util::path_join(*folder, name);
        const Descriptor fd(platform::op_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
        if (fd.get() < 0) continue;
        // Held: a live process's ledger (this process's own included).
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        struct stat info {};
        // Already swept by another sweep that held it a moment ago.
        if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink == 0) continue;
        removed += sweep_ledger(*folder, path, fd.get());
    }
    return removed;
}

}  // namespace prv::saving
