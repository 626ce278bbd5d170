#pragma once
// The settings record (`settings.json`, the `load_settings` answer, the
// `save_settings` argument): eleven flat keys, its two readers, its file
// and compact forms, and the settings repair report.
// Thread safety: plain values and re-entrant functions.

#include <optional>
#include <string>
#include <string_view>

#include "model/compression.h"
#include "model/vault.h"
#include "util/json.h"
#include "util/result.h"

namespace prv::model {

namespace json = prv::util::json;

// The default-constructed record is the default settings record.
struct AppSettings {
    float compression_quality = 75.0f;
    CompressionMethod method = CompressionMethod::webp_lossy;
    std::optional<bool> strip_exif = true;   // null means not set
    std::optional<bool> auto_rename = false; // null means not set
    std::optional<std::string> output_folder;
    bool send_diagnostics = false;
    VaultConfig vault;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

// The bytes of a settings file (strict: whitespace, trailing characters,
// duplicate keys, depth); every error ends " at line L column C".
Result<AppSettings> read_settings_bytes(std::string_view bytes);
// An already parsed value (the `save_settings` argument, a settings
// override).
Result<AppSettings> read_settings_value(const json::Value& value);

// Appends the settings object (eleven keys; unset values as null).
Result<void> write_json(json::Writer& writer, const AppSettings& settings);
// The file form: two-space indentation, no final line break.
Result<std::string> write_settings_file(const AppSettings& settings);
// The compact form (the `load_settings` answer).
Result<std::string> write_settings_compact(const AppSettings& settings);
// The file form, refused when the written text would not read back as a
// valid settings file (a quality that is not finite is written as null),
// so that a store never publishes a file it cannot load again.
Result<std::string> write_settings_file_checked(const AppSettings& settings);

// ---- SettingsRepairReport: {"status":…,"backup_filename":…}.
enum class SettingsRepairStatus { valid = 0, missing = 1, repaired = 2 };
// "valid", "missing", "repaired".
std::string_view token(SettingsRepairStatus value);

struct SettingsRepairReport {
    SettingsRepairStatus status = SettingsRepairStatus::valid;
    std::optional<std::string> backup_filename;

    friend bool operator==(const SettingsRepairReport&, const SettingsRepairReport&) = default;
};
void write_json(json::Writer& writer, const SettingsRepairReport& report);
std::string to_json(const SettingsRepairReport& report);

}  // namespace prv::model
