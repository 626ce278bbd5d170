#include "model/settings_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/detail/settings_store_testing.h"
#include "platform/file_ops.h"
#include "util/debug_quote.h"
#include "util/set_once.h"
#include "util/sys_error.h"
#include "util/text.h"
#include "util/uuid.h"

namespace prv::model {

namespace {

constexpr const char* k_settings_name = "settings.json";
constexpr const char* k_backup_name = "settings.backup.json";
constexpr int k_folder_wait_sleeps = 200;
constexpr std::chrono::milliseconds k_folder_wait_step{10};
constexpr int k_temp_name_attempts = 65536;

// Published once; readers load it without the settings lock.
util::SetOnce<std::filesystem::path> g_folder;

struct SettingsLock {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
};

SettingsLock& settings_lock() {
    static SettingsLock lock;
    return lock;
}

// One operation's hold of the settings lock. An exception that leaves the
// operation while the lock is held poisons it for the rest of the process:
// the files may be in a state no later operation should build on.
class LockHold {
public:
    LockHold() : m_lock(settings_lock().mutex), m_exceptions(std::uncaught_exceptions()) {}
    ~LockHold() {
        if (std::uncaught_exceptions() > m_exceptions) settings_lock().poisoned = true;
    }
    LockHold(const LockHold&) = delete;
    LockHold& operator=(const LockHold&) = delete;

    bool poisoned() const { return settings_lock().poisoned; }

private:
    std::unique_lock<std::mutex> m_lock;
    int m_exceptions;
};

tl::unexpected<Error> poisoned_error() { return fail("Settings lock is poisoned"); }

Result<std::filesystem::path> settings_file_path() {
    for (int sleeps = 0;; ++sleeps) {
        if (const auto* folder = g_folder.get()) return *folder / k_settings_name;
        if (sleeps == k_folder_wait_sleeps) return fail("Settings storage is still starting up. Please try again.");
        std::this_thread::sleep_for(k_folder_wait_step);
    }
}

Result<std::filesystem::path> parent_folder(const std::filesystem::path& path) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) return fail("Settings path has no parent directory");
    return folder;
}

// The whole file as text; the Error's kind is the errno value.
Result<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = platform::read_whole_file(path.native());
    if (!bytes) return fail(bytes.error());
    return std::string(bytes->begin(), bytes->end());
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The path in double quotes with backslashes and quotes escaped; an
// apostrophe stays as it is.
std::string at_path(const std::string& text, const std::filesystem::path& path) {
    return text + " at path " + util::debug_quote(path.native());
}

// Writes `text` to a fresh temporary file in `folder`, flushes it to the
// disk and renames it over `folder/target_name` in one step. On failure the
// temporary file is removed and the target is untouched.
Result<void> publish(const std::filesystem::path& folder, const char* target_name, std::string_view text) {
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) return fail(util::system_error_text(created.value()));

    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < k_temp_name_attempts && fd < 0; ++attempt) {
        temp = folder / (".tmp" + util::random_alphanumeric(6));
        fd = platform::op_open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) return fail(at_path(util::system_error_text(errno), folder));
    }
    if (fd < 0) return fail(at_path("too many temporary files exist", folder));

    const auto discard = [&] {
        platform::op_close(fd);
        platform::op_unlink(temp.c_str());
    };
    if (auto written = platform::write_all(fd, as_bytes(text)); !written) {
        discard();
        return fail(at_path(written.error().message, temp));
    }
    if (platform::op_fsync(fd) != 0) {
        const int error = errno;
        discard();
        return fail(util::system_error_text(error));
    }
    if (platform::op_close(fd) != 0) {
        const int error = errno;
        platform::op_unlink(temp.c_str());
        return fail(util::system_error_text(error));
    }
    const std::filesystem::path target = folder / target_name;
    if (platform::op_rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        platform::op_unlink(temp.c_str());
        return fail(util::system_error_text(error));
    }
    return {};
}

Result<void> write_settings_files(const AppSettings& settings) {
    // The checked writer reads its text back: a file that would not load
    // again is refused before anything on disk changes, so it can neither be
    // published nor push the last good file out of the backup.
    auto text = write_settings_file_checked(settings);
    if (!text) return fail(text.error().message);
    auto path = settings_file_path();
    if (!path) return fail(path.error());

    auto folder = parent_folder(*path);
    if (!folder) return fail(folder.error());

    // Only a file that reads as settings may replace the last good backup.
    if (auto old = read_text(*path); old && read_settings_bytes(*old)) {
        (void)publish(*folder, k_backup_name, *old);
    }
    return publish(*folder, k_settings_name, *text);
}

// Sets the unreadable `bytes` of `settings_path` aside under a fresh
// settings.malformed.<uuid>.json name and publishes the default record.
// Answers the name the bytes were set aside under.
Result<std::string> set_aside_malformed(const std::filesystem::path& settings_path, std::string_view bytes) {
    auto folder = parent_folder(settings_path);
    if (!folder) return fail(folder.error());

    std::string name;
    int fd = -1;
    while (fd < 0) {
        name = "settings.malformed." + util::uuid_v4() + ".json";
        const std::filesystem::path aside = *folder / name;
        fd = platform::op_open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST) return fail(util::system_error_text(errno));
    }
    if (auto written = platform::write_all(fd, as_bytes(bytes)); !written) {
        platform::op_close(fd);
        return fail(written.error().message);
    }
    if (platform::op_fsync(fd) != 0) {
        const int error = errno;
        platform::op_close(fd);
        return fail(util::system_error_text(error));
    }
    if (platform::op_close(fd) != 0) return fail(util::system_error_text(errno));

    if (auto written = write_settings_files(AppSettings{}); !written) return fail(written.error());
    return name;
}

Result<SettingsRepairReport> check_settings_file() {
    auto path = settings_file_path();
    if (!path) return fail(path.error());
    auto bytes = read_text(*path);
    if (!bytes) {
        if (bytes.error().kind == ENOENT) return SettingsRepairReport{SettingsRepairStatus::missing, std::nullopt};
        return fail(bytes.error().message);
    }
    if (read_settings_bytes(*bytes)) return SettingsRepairReport{SettingsRepairStatus::valid, std::nullopt};
    auto name = set_aside_malformed(*path, *bytes);
    if (!name) return fail(name.error());
    return SettingsRepairReport{SettingsRepairStatus::repaired, std::move(*name)};
}

struct Candidate {
    std::filesystem::path path;
    std::int64_t modified_ns = 0;
    std::size_t listed_at = 0;
};

Result<std::optional<AppSettings>> restore_settings_backup(const std::filesystem::path& settings_path) {
    const std::filesystem::path folder = settings_path.parent_path();
    if (folder.empty()) return std::optional<AppSettings>();

    const std::filesystem::path backup = folder / k_backup_name;
    if (auto bytes = read_text(backup)) {
        if (auto record = read_settings_bytes(*bytes)) {
            if (platform::op_rename(backup.c_str(), settings_path.c_str()) != 0) {
                return fail(util::system_error_text(errno));
            }
            return std::optional<AppSettings>(std::move(*record));
        }
    }

    std::vector<Candidate> candidates;
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            const std::string_view name = entry->d_name;
            if (!name.ends_with(".tmp") || !util::is_valid_utf8(name)) continue;
            Candidate candidate;
            candidate.path = folder / std::string(name);
            candidate.listed_at = candidates.size();
            // A time that cannot be read counts as the epoch; a real time
            // before the epoch stays older than that.
            struct stat info {};
            if (platform::op_stat(candidate.path.c_str(), &info) == 0) {
                candidate.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 +
                                        info.st_mtim.tv_nsec;
            }
            candidates.push_back(std::move(candidate));
        }
        ::closedir(listing);
    }
    // Newest first; among equal times the later-listed entry first.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.modified_ns != b.modified_ns) return a.modified_ns > b.modified_ns;
        return a.listed_at > b.listed_at;
    });

    std::optional<AppSettings> chosen;
    std::filesystem::path chosen_path;
    for (const Candidate& candidate : candidates) {
        auto bytes = read_text(candidate.path);
        if (!bytes) {
            platform::op_unlink(candidate.path.c_str());
            continue;
        }
        auto record = read_settings_bytes(*bytes);
        if (!record) {
            platform::op_unlink(candidate.path.c_str());
            continue;
        }
        if (!chosen) {
            chosen = std::move(*record);
            chosen_path = candidate.path;
        }
    }
    if (!chosen) return std::optional<AppSettings>();
    if (platform::op_rename(chosen_path.c_str(), settings_path.c_str()) != 0) {
        return fail(util::system_error_text(errno));
    }
    return chosen;
}

// Load without taking the lock (the caller holds it).
Result<AppSettings> load_locked() {
    auto path = settings_file_path();
    if (!path) return fail(path.error());
    auto bytes = read_text(*path);
    if (bytes) {
        if (auto record = read_settings_bytes(*bytes)) return record;
        if (auto aside = set_aside_malformed(*path, *bytes); !aside) return fail(aside.error());
    } else if (bytes.error().kind != ENOENT) {
        return fail(bytes.error().message);
    }
    auto restored = restore_settings_backup(*path);
    if (!restored) return fail(restored.error());
    if (*restored) return std::move(**restored);
    return AppSettings{};
}

}  // namespace

bool set_settings_store_folder(const std::filesystem::path& folder) { return g_folder.set(folder); }

std::optional<std::filesystem::path> settings_store_folder() {
    const auto* folder = g_folder.get();
    if (folder == nullptr) return std::nullopt;
    return *folder;
}

Result<AppSettings> load_settings_file() {
    LockHold hold;
    if (hold.poisoned()) return poisoned_error();
    return load_locked();
}

Result<void> save_settings_file(AppSettings settings) {
    LockHold hold;
    if (hold.poisoned()) return poisoned_error();
    return write_settings_files(settings);
}

Result<void> reset_settings_to_defaults() { return save_settings_file(AppSettings{}); }

Result<AppSettings> update_settings_file(const std::function<void(AppSettings&)>& change,
                                         OnLoadFailure on_load_failure) {
    LockHold hold;
    if (hold.poisoned()) return poisoned_error();
    auto loaded = load_locked();
    if (!loaded) {
        if (on_load_failure == OnLoadFailure::fail) return fail(loaded.error());
        loaded = AppSettings{};
    }
    AppSettings settings = std::move(*loaded);
    change(settings);
    if (auto written = write_settings_files(settings); !written) return fail(written.error());
    return settings;
}

Result<SettingsRepairReport> repair_settings_file() {
    LockHold hold;
    if (hold.poisoned()) return poisoned_error();
    return check_settings_file();
}

namespace detail {

void set_settings_store_folder_for_testing(std::optional<std::filesystem::path> folder) {
    g_folder.replace_for_testing(std::move(folder));
}

void reset_settings_lock_for_testing() {
    std::lock_guard lock(settings_lock().mutex);
    settings_lock().poisoned = false;
}

void with_settings_lock_for_testing(const std::function<void()>& body) {
    LockHold hold;
    body();
}

}  // namespace detail

}  // namespace prv::model
