/*
 * Reads and writes the application settings, whose vault part shares one flat JSON object with six
 * direct keys. Reading assigns the direct keys as they are met and hands the rest to
 * read_vault_members once the loop is done. Writing checks the vault paths first, then emits the
 * direct keys followed by the vault keys. The checked file writer joins both directions: it
 * returns its text only after the reader has accepted it.
 */
#include "model/settings.h"

#include <array>
#include <cmath>
#include <vector>

#include "model/detail/json_helpers.h"

namespace prv::model {
namespace {

// Indexed by the numeric value of SettingsRepairStatus: 0 gives "valid" and 2 gives "repaired".
constexpr std::array<std::string_view, 3> k_repair_tokens = {"valid", "missing", "repaired"};

using detail::assign;

// Both readers: the six direct keys are read where they stand; every other
// key is set aside, in the order met, for the vault part, which is read
// after the whole object as a flattened record is.
Result<AppSettings> read_settings(const json::Value& value) {
    // Must come first, since the loop below relies on members with keys; the array form is refused
    // here.
    if (!value.is_object()) return tl::unexpected<Error>(value.invalid_type("struct AppSettings"));
    AppSettings out;
    // The loop below uses only the key and the callback of each entry. A key absent from the
    // object never triggers its callback, so the field keeps its default from AppSettings.
    const json::Field fields[] = {
        {"compression_quality", json::Need::optional,
         [&](const json::Value& v) { return assign(out.compression_quality, json::read_f32(v)); }},
        {"method", json::Need::optional, [&](const json::Value& v) { return assign(out.method, read_compression_method(v)); }},
        {"strip_exif", json::Need::optional,
         [&](const json::Value& v) { return assign(out.strip_exif, json::read_optional(v, json::read_bool)); }},
        {"auto_rename", json::Need::optional,
         [&](const json::Value& v) { return assign(out.auto_rename, json::read_optional(v, json::read_bool)); }},
        {"output_folder", json::Need::optional,
         [&](const json::Value& v) { return assign(out.output_folder, json::read_optional(v, json::read_string)); }},
        {"send_diagnostics", json::Need::optional,
         [&](const json::Value& v) { return assign(out.send_diagnostics, json::read_bool(v)); }},
    };
    // One flag for each direct key. Repeats among the other keys are not tracked here; both copies
    // are set aside for the vault reader.
    std::array<bool, std::size(fields)> seen{};
    std::vector<json::Member> set_aside;
    for (std::size_t m = 0; m < value.size(); ++m) {
        std::string_view key = value.key(m);
        // A linear search in which f ending at the table size means no direct key matched. For
        // {"a":1,"method":"lossy","b":2}, "a" and "b" are set aside and "method" is read at once.
        std::size_t f = 0;
        while (f < std::size(fields) && fields[f].key != key) ++f;
        if (f == std::size(fields)) {
            set_aside.push_back({key, value.member(m).buffered_within(value)});
            continue;
        }
        // Tested before the value is read, so {"method":"lossy","method":5} fails as a duplicate
        // field and not for the type of the second value.
        if (seen[f]) return tl::unexpected<Error>(value.key_error(m, json::duplicate_field_text(key), true));
        seen[f] = true;
        if (auto r = fields[f].read(value.member(m)); !r) return tl::unexpected<Error>(r.error());
    }
    // Running after the loop means an error in a direct key is reported ahead of one found by this
    // call, even if the direct key stands later in the object.
    auto vault = read_vault_members(set_aside, value);
    if (!vault) return tl::unexpected<Error>(vault.error());
    out.vault = std::move(*vault);
    return out;
}

Result<std::string> write_settings(const AppSettings& settings, json::Style style) {
    json::Writer w(style);
    // On failure the Writer goes out of scope with whatever it holds, so no partial text reaches
    // the caller.
    if (auto r = write_json(w, settings); !r) return tl::unexpected<Error>(r.error());
    return w.take();
}

}  // namespace

Result<AppSettings> read_settings_bytes(std::string_view bytes) { return json::read_document(bytes, read_settings); }

Result<AppSettings> read_settings_value(const json::Value& value) { return read_settings(value); }

Result<void> write_json(json::Writer& w, const AppSettings& s) {
    // Check every path before writing anything, so a refused record leaves
    // no half-written object behind.
    if (auto r = check_vault_paths(s.vault); !r) return r;

    w.begin_object();
    w.field("compression_quality", s.compression_quality);
    w.field("method", token(s.method));
    w.field("strip_exif", s.strip_exif);
    w.field("auto_rename", s.auto_rename);
    w.field("output_folder", s.output_folder);
    w.field("send_diagnostics", s.send_diagnostics);
    // Adds to the object already open, which puts the vault keys beside the direct ones; the
    // object may be closed only afterwards. If this step fails the object stays open, so the
    // caller must discard the Writer's content.
    if (auto r = write_vault_keys(w, s.vault); !r) return r;
    w.end_object();
    return {};
}

Result<std::string> write_settings_file(const AppSettings& settings) { return write_settings(settings, json::Style::pretty); }

Result<std::string> write_settings_compact(const AppSettings& settings) { return write_settings(settings, json::Style::compact); }

Result<std::string> write_settings_file_checked(const AppSettings& settings) {
    auto text = write_settings_file(settings);
    if (!text) return text;
    // JSON has no number for NaN or infinity, so this case gets its own message before the general
    // read-back test.
    if (!std::isfinite(settings.compression_quality)) {
        return prv::fail("Settings were not saved: the compression quality is not a finite number");
    }
    // Only acceptance by the reader is tested. The record read back is dropped and not compared
    // with the settings passed in.
    if (auto back = read_settings_bytes(*text); !back) {
        return prv::fail("Settings were not saved: the written settings would not read back (" + back.error().message + ")");
    }
    return text;
}

std::string_view token(SettingsRepairStatus value) { return k_repair_tokens[static_cast<std::size_t>(value)]; }

void write_json(json::Writer& w, const SettingsRepairReport& report) {
    w.begin_object();
    w.field("status", token(report.status));
    w.field("backup_filename", report.backup_filename);
    w.end_object();
}

// The compact helper fits here because this write_json returns nothing; the one for AppSettings
// returns a Result that the helper would ignore.
std::string to_json(const SettingsRepairReport& report) { return detail::compact(report); }

}  // namespace prv::model
