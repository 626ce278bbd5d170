/*
 * Keeps the vault configuration and the bypass window in one struct shared by the whole process
 * and guarded by one mutex. Public functions lock, copy or change the struct, and unlock again.
 * Code that already holds the lock reads the time through now_locked, because vault_now would lock
 * the same non-recursive mutex a second time. Loading at start-up reads the settings file first
 * and takes the lock only to put the result in place.
 */
#include "vault/vault_state.h"

#include <time.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <utility>

#include "model/settings_store.h"
#include "vault/detail/vault_state_testing.h"

namespace prv::vault {

namespace {

// 1601-01-01 to 1970-01-01 in 100-ns intervals.
constexpr FileTime k_unix_epoch_ticks = 116'444'736'000'000'000;

FileTime system_file_time() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The nanoseconds are cut to whole ticks: 1 s and 250 ns after 1970 gives the epoch ticks plus
    // 10,000,002.
    return k_unix_epoch_ticks + static_cast<FileTime>(now.tv_sec) * k_ticks_per_second + now.tv_nsec / 100;
}

struct VaultState {
    model::VaultConfig config;
    std::optional<FileTime> bypass_until;
    bool bypass_requested = false;  // set by request_bypass, never cleared
    std::function<FileTime()> clock;  // empty: the system clock
};

std::mutex g_mutex;
VaultState g_state;  // guarded by g_mutex

// The caller holds g_mutex.
FileTime now_locked() { return g_state.clock ? g_state.clock() : system_file_time(); }

}  // namespace

FileTime vault_now() {
    std::lock_guard lock(g_mutex);
    return now_locked();
}

model::SystemTime to_system_time(FileTime time) {
    // A negative difference would wrap to a huge number in the unsigned seconds below.
    if (time <= k_unix_epoch_ticks) return {};
    const FileTime since = time - k_unix_epoch_ticks;
    // For example, 15,000,003 ticks give 1 second and 5,000,003 * 100 = 500,000,300 nanoseconds.
    return {static_cast<std::uint64_t>(since / k_ticks_per_second),
            static_cast<std::uint32_t>(since % k_ticks_per_second * 100)};
}

model::VaultConfig get_vault_config() {
    std::lock_guard lock(g_mutex);
    return g_state.config;
}

void replace_vault_config(model::VaultConfig config) {
    std::lock_guard lock(g_mutex);
    g_state.config = std::move(config);
}

void update_vault_config(const std::function<void(model::VaultConfig&)>& change) {
    std::lock_guard lock(g_mutex);
    change(g_state.config);
}

void load_vault_state_from_settings() {
    auto settings = model::load_settings_file();
    if (!settings) return;
    replace_vault_config(std::move(settings->vault));
}

void reset_vault_config() { replace_vault_config(model::VaultConfig{}); }

// `added` must not view the storage of `history`, which the erasing and inserting below move
// about.
void append_backup_records(std::vector<model::BackupRecord>& history, std::span<const model::BackupRecord> added) {
    const auto folder_of = [](const model::BackupRecord& record) {
        return record.backup_path.lexically_normal().parent_path();
    };
    // A failed added record displaces nothing, so the last good copy stays known. This runs before
    // the insertion, so added records never displace one another.
    std::erase_if(history, [&](const model::BackupRecord& old) {
        return std::any_of(added.begin(), added.end(), [&](const model::BackupRecord& record) {
            return record.success && record.original_path == old.original_path && folder_of(record) == folder_of(old);
        });
    });
    history.insert(history.end(), added.begin(), added.end());
    // With 499 old records and 3 added, the 2 oldest go; with 600 added, all 600 stay and every
    // old one goes.
    const std::size_t keep = std::max(k_backup_history_limit, added.size());
    if (history.size() > keep) history.erase(history.begin(), history.end() - static_cast<std::ptrdiff_t>(keep));
}

void append_backup_history(std::span<const model::BackupRecord> records) {
    std::lock_guard lock(g_mutex);
    append_backup_records(g_state.config.backup_history, records);
}

void set_last_verified(model::SystemTime time) {
    std::lock_guard lock(g_mutex);
    g_state.config.last_verified = time;
}

void request_bypass() {
    std::lock_guard lock(g_mutex);
    g_state.bypass_requested = true;
    // A window still open is replaced: every request buys the full time.
    g_state.bypass_until = now_locked() + k_bypass_ticks;
}

BypassStatus check_bypass_status() {
    std::lock_guard lock(g_mutex);
    BypassStatus status;
    if (!g_state.bypass_until) return status;
    const FileTime until = *g_state.bypass_until;
    const FileTime now = now_locked();
    status.active = g_state.bypass_requested && now < until;
    // Rounded down, so a window with half a second left is active with 0 seconds remaining. The
    // test keeps an ended window from wrapping to a huge unsigned value.
    if (until >= now) status.remaining_seconds = static_cast<std::uint64_t>((until - now) / k_ticks_per_second);
    return status;
}

namespace detail {

void set_vault_clock_for_testing(std::function<FileTime()> clock) {
    std::lock_guard lock(g_mutex);
    g_state.clock = std::move(clock);
}

// An installed test clock stays in place; passing an empty function to set_vault_clock_for_testing
// brings the system clock back.
void reset_vault_state_for_testing() {
    std::lock_guard lock(g_mutex);
    g_state.config = {};
    g_state.bypass_until.reset();
    g_state.bypass_requested = false;
}

}  // namespace detail

}  // namespace prv::vault
