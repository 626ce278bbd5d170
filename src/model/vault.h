#pragma once
// The vault records kept in the settings file: the vault configuration (its
// five keys flattened into the settings object), one backup record, the
// verification method, and the time object.
// Thread safety: plain values and re-entrant functions.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace prv::model {

namespace json = prv::util::json;

// A point on the system clock: {secs_since_epoch, nanos_since_epoch}.
using SystemTime = prv::util::SystemTime;

// Object with exactly the two keys (unknown keys refused), or an array of
// two integers; nanoseconds of a second or more carry into the seconds.
// Refuses an overflowing carry ("overflow deserializing SystemTime epoch
// offset") and a time beyond the clock's range ("overflow deserializing
// SystemTime"). Other kinds: invalid type with "struct SystemTime".
Result<SystemTime> read_time(const json::Value& value);
// {"secs_since_epoch":…,"nanos_since_epoch":…}.
void write_json(json::Writer& writer, const SystemTime& time);

// ---- VerificationMethod.
enum class VerificationMethod { size = 0, checksum = 1, full = 2 };
// "size", "checksum", "full".
std::string_view token(VerificationMethod value);
std::optional<VerificationMethod> verification_method_from_token(std::string_view text);
// The token, or a one-key object {token: null}.
Result<VerificationMethod> read_verification_method(const json::Value& value);

// ---- BackupRecord: one vault backup of a staged input file.
struct BackupRecord {
    std::filesystem::path original_path;
    std::filesystem::path backup_path;
    SystemTime verified_at;
    VerificationMethod method = VerificationMethod::checksum;
    bool success = false;
    std::optional<std::string> error;

    friend bool operator==(const BackupRecord&, const BackupRecord&) = default;
};
Result<BackupRecord> read_backup_record(const json::Value& value);
// Fails with "path contains invalid UTF-8 characters" for a path that is
// not valid UTF-8.
Result<void> write_json(json::Writer& writer, const BackupRecord& record);

// ---- VaultConfig: the vault part of the settings.
struct VaultConfig {
    bool vault_enabled = false;
    std::optional<std::filesystem::path> backup_path;
    VerificationMethod verification_method = VerificationMethod::checksum;
    std::optional<SystemTime> last_verified;
    std::vector<BackupRecord> backup_history;

    friend bool operator==(const VaultConfig&, const VaultConfig&) = default;
};
// Reads the vault keys out of the members the settings record set aside
// (other keys are ignored; a repeated vault key is refused). `owner` is the
// settings object, which positions errors read from file bytes.
Result<VaultConfig> read_vault_members(std::span<const json::Member> members, const json::Value& owner);
// Reads the vault keys of an object.
Result<VaultConfig> read_vault_config(const json::Value& value);
// Appends the five vault keys (key + value) to an open object. A path that
// is not UTF-8 fails after some keys were written: check_vault_paths first
// when that matters.
Result<void> write_vault_keys(json::Writer& writer, const VaultConfig& config);
// The error write_vault_keys would refuse the record with, checked without
// writing anything.
Result<void> check_vault_paths(const VaultConfig& config);

// A path as UTF-8 text, or "path contains invalid UTF-8 characters".
Result<std::string> path_text(const std::filesystem::path& path);

}  // namespace prv::model
