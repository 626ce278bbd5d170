/*
 * Turns the vault part of the settings into JSON and back, working only on the values and writers
 * it is handed. Reading goes through tables of fields whose callbacks store into a local record,
 * which is returned only once the whole read has succeeded. The readers nest: the configuration
 * reads its history record by record, and each record reads its own paths, time and method.
 * Writing follows the same nesting, with every path checked as UTF-8 on its way out. A failed
 * write can leave the writer with an unfinished object, so callers who need all or nothing run the
 * path check first.
 */
#include "model/vault.h"

#include <array>
#include <limits>

#include "model/detail/json_helpers.h"
#include "util/text.h"

namespace prv::model {
namespace {

// The order must match the enumerator values, because the writer indexes this array by value and
// the readers cast an index back: "checksum" sits at 1, the value of VerificationMethod::checksum.
constexpr std::array<std::string_view, 3> k_method_tokens = {"size", "checksum", "full"};
constexpr std::uint32_t k_nanos_per_second = 1'000'000'000;

using detail::assign;

Result<std::filesystem::path> read_path(const json::Value& v) {
    auto text = json::read_path_string(v);
    if (!text) return tl::unexpected<Error>(text.error());
    return std::filesystem::path(std::move(*text));
}

}  // namespace

// Invalid bytes are refused rather than replaced, since altered text would name a different file
// when read back.
Result<std::string> path_text(const std::filesystem::path& path) {
    const std::string& native = path.native();
    if (!prv::util::is_valid_utf8(native)) return prv::fail("path contains invalid UTF-8 characters");
    return native;
}

Result<SystemTime> read_time(const json::Value& value) {
    std::uint64_t secs = 0;
    std::uint32_t nanos = 0;
    // The callbacks write into secs and nanos by reference, so both hold usable values only after
    // read_record succeeds.
    const json::Field fields[] = {
        {"secs_since_epoch", json::Need::required, [&](const json::Value& v) { return assign(secs, json::read_u64(v)); }},
        {"nanos_since_epoch", json::Need::required, [&](const json::Value& v) { return assign(nanos, json::read_u32(v)); }},
    };
    const json::RecordOptions options{
        .name = "SystemTime", .accept_array = true, .deny_unknown = true, .short_array_expected = "struct SystemTime"};
    if (auto r = json::read_record(value, options, fields); !r) return tl::unexpected<Error>(r.error());
    // A 32-bit count holds at most 4 whole seconds, so the carry is 0 to 4. With secs 10 and nanos
    // 2,500,000,000 the carry is 2, giving 12 seconds and 500,000,000 nanoseconds.
    std::uint64_t carry = nanos / k_nanos_per_second;
    // Compared by subtraction because the unsigned sum would wrap round to a small, plausible time
    // instead of failing.
    if (secs > std::numeric_limits<std::uint64_t>::max() - carry) {
        return tl::unexpected<Error>(value.error("overflow deserializing SystemTime epoch offset"));
    }
    // The carry goes in before the signed range check, as it can itself push a time that was just
    // in range past the limit.
    secs += carry;
    nanos %= k_nanos_per_second;
    // The clock counts signed 64-bit seconds.
    if (secs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return tl::unexpected<Error>(value.error("overflow deserializing SystemTime"));
    }
    return SystemTime{secs, nanos};
}

void write_json(json::Writer& w, const SystemTime& time) {
    w.begin_object();
    w.field("secs_since_epoch", time.secs_since_epoch);
    w.field("nanos_since_epoch", time.nanos_since_epoch);
    w.end_object();
}

// The value must be one of the three enumerators, as it is used directly as an array index.
std::string_view token(VerificationMethod value) { return k_method_tokens[static_cast<std::size_t>(value)]; }

// Matches the exact spelling, so "Size" or an empty text gives nullopt rather than an error.
std::optional<VerificationMethod> verification_method_from_token(std::string_view text) {
    for (std::size_t i = 0; i < k_method_tokens.size(); ++i) {
        if (k_method_tokens[i] == text) return static_cast<VerificationMethod>(i);
    }
    return std::nullopt;
}

Result<VerificationMethod> read_verification_method(const json::Value& value) {
    auto index = json::read_unit_enum(value, k_method_tokens);
    if (!index) return tl::unexpected<Error>(index.error());
    return static_cast<VerificationMethod>(*index);
}

Result<BackupRecord> read_backup_record(const json::Value& value) {
    BackupRecord out;
    using json::Need;
    // If the callback for "error" never runs, out.error keeps its initial nullopt, which stands
    // for no error text.
    const json::Field fields[] = {
        {"original_path", Need::required, [&](const json::Value& v) { return assign(out.original_path, read_path(v)); }},
        {"backup_path", Need::required, [&](const json::Value& v) { return assign(out.backup_path, read_path(v)); }},
        {"verified_at", Need::required, [&](const json::Value& v) { return assign(out.verified_at, read_time(v)); }},
        {"method", Need::required, [&](const json::Value& v) { return assign(out.method, read_verification_method(v)); }},
        {"success", Need::required, [&](const json::Value& v) { return assign(out.success, json::read_bool(v)); }},
        {"error", Need::required_in_array,
         [&](const json::Value& v) { return assign(out.error, json::read_optional(v, json::read_string)); }},
    };
    if (auto r = json::read_record(value, {.name = "BackupRecord"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

Result<void> write_json(json::Writer& w, const BackupRecord& r) {
    // Both paths are converted before the object is opened, so a bad path adds nothing of this
    // record to the writer.
    auto original = path_text(r.original_path);
    if (!original) return tl::unexpected<Error>(original.error());
    auto backup = path_text(r.backup_path);
    if (!backup) return tl::unexpected<Error>(backup.error());
    w.begin_object();
    w.field("original_path", *original);
    w.field("backup_path", *backup);
    w.key("verified_at");
    write_json(w, r.verified_at);
    w.field("method", token(r.method));
    w.field("success", r.success);
    w.field("error", r.error);
    w.end_object();
    return {};
}

// Every key is optional: one that is absent keeps the VaultConfig default, such as a disabled
// vault, the checksum method or an empty history.
Result<VaultConfig> read_vault_members(std::span<const json::Member> members, const json::Value& owner) {
    VaultConfig out;
    const json::Field fields[] = {
        {"vault_enabled", json::Need::optional, [&](const json::Value& v) { return assign(out.vault_enabled, json::read_bool(v)); }},
        {"backup_path", json::Need::optional,
         [&](const json::Value& v) { return assign(out.backup_path, json::read_optional(v, read_path)); }},
        {"verification_method", json::Need::optional,
         [&](const json::Value& v) { return assign(out.verification_method, read_verification_method(v)); }},
        {"last_verified", json::Need::optional,
         [&](const json::Value& v) { return assign(out.last_verified, json::read_optional(v, read_time)); }},
        {"backup_history", json::Need::optional,
         [&](const json::Value& v) { return assign(out.backup_history, json::read_sequence(v, read_backup_record)); }},
    };
    if (auto r = json::read_members(members, owner, {.name = "VaultConfig"}, fields); !r) return tl::unexpected<Error>(r.error());
    return out;
}

Result<VaultConfig> read_vault_config(const json::Value& value) {
    if (!value.is_object()) return tl::unexpected<Error>(value.invalid_type("struct VaultConfig"));
    std::vector<json::Member> members;
    members.reserve(value.size());
    // Members are copied in order with repeats kept, so that a duplicate vault key still reaches
    // read_vault_members and is refused there.
    for (std::size_t i = 0; i < value.size(); ++i) members.push_back({value.key(i), value.member(i).buffered_within(value)});
    return read_vault_members(members, value);
}

Result<void> check_vault_paths(const VaultConfig& c) {
    // The order write_vault_keys meets the paths in, so the same one fails.
    if (c.backup_path) {
        if (auto text = path_text(*c.backup_path); !text) return tl::unexpected<Error>(text.error());
    }
    // Each record's original path is tested before its backup path, as in write_json for a record;
    // change the two together.
    for (const auto& record : c.backup_history) {
        if (auto text = path_text(record.original_path); !text) return tl::unexpected<Error>(text.error());
        if (auto text = path_text(record.backup_path); !text) return tl::unexpected<Error>(text.error());
    }
    return {};
}

Result<void> write_vault_keys(json::Writer& w, const VaultConfig& c) {
    std::optional<std::string> backup_path;
    // Converted ahead of the first key, so a bad backup path fails with nothing written; only a
    // bad path in the history fails part-way.
    if (c.backup_path) {
        auto text = path_text(*c.backup_path);
        if (!text) return tl::unexpected<Error>(text.error());
        backup_path = std::move(*text);
    }
    w.field("vault_enabled", c.vault_enabled);
    w.field("backup_path", backup_path);
    w.field("verification_method", token(c.verification_method));
    w.key("last_verified");
    if (c.last_verified) {
        write_json(w, *c.last_verified);
    } else {
        // The key is written even when unset, and read_optional turns the null back into an empty
        // value.
        w.null();
    }
    w.key("backup_history").begin_array();
    for (const auto& record : c.backup_history) {
        // Returning here leaves the array open and earlier keys written, so the writer's output
        // must be dropped.
        if (auto r = write_json(w, record); !r) return r;
    }
    w.end_array();
    return {};
}

}  // namespace prv::model
