#include "vault/vault_commands.h"

#include "model/settings_store.h"
#include "util/json.h"
#include "util/text.h"
#include "vault/backup.h"
#include "vault/detail/vault_json.h"
#include "vault/vault_state.h"

namespace prv::vault {

namespace {

using util::json::Tree;
using util::json::to_compact;

Tree record_tree(const model::BackupRecord& record) {
    return {
        {"original_path", detail::display_path(record.original_path)},
        {"backup_path", detail::display_path(record.backup_path)},
        {"verified_at", detail::time_tree(record.verified_at)},
        {"method", model::token(record.method)},
        {"success", record.success},
        {"error", record.error ? Tree(*record.error) : Tree(nullptr)},
    };
}

}  // namespace

std::string get_vault_status() {
    const model::VaultConfig config = get_vault_config();
    const Tree status = {
        {"enabled", config.vault_enabled},
        {"path", config.backup_path ? Tree(detail::display_path(*config.backup_path)) : Tree(nullptr)},
        {"verification_method", model::token(config.verification_method)},
        {"last_verified", config.last_verified ? detail::time_tree(*config.last_verified) : Tree(nullptr)},
        {"history_count", config.backup_history.size()},
    };
    return to_compact(status);
}

Result<model::VerificationMethod> parse_verification_method(std::string_view text) {
    if (auto method = model::verification_method_from_token(util::to_unicode_lower(text))) return *method;
    // Falling back to the weakest check would hide a typo behind a vault
    // that checks less than the user asked for.
    return fail("Unknown verification method \"" + util::lossy_utf8(text) + "\". Choose size, checksum or full.");
}

Result<std::string> set_vault_settings(bool enabled, const std::optional<std::string>& backup_path,
                                       std::string_view verification_method) {
    auto method = parse_verification_method(verification_method);
    if (!method) return fail(method.error());
    if (backup_path) {
        if (auto usable = check_backup_folder(*backup_path); !usable) return fail(usable.error());
    }
    const auto apply = [&](model::VaultConfig& config) {
        config.vault_enabled = enabled;
        config.backup_path = backup_path ? std::optional<std::filesystem::path>(*backup_path) : std::nullopt;
        config.verification_method = *method;
    };
    // verify_vault_now records its time in memory only; this save is where
    // it reaches the file. The file's history stays: it is the user's
    // record, not this call's to replace.
    const std::optional<model::SystemTime> verified = get_vault_config().last_verified;
    auto saved = model::update_settings_file([&](model::AppSettings& settings) {
        apply(settings.vault);
        auto& stored = settings.vault.last_verified;
        if (verified && (!stored || *stored < *verified)) stored = verified;
    });
    if (!saved) return fail(saved.error());
    // Memory follows only a saved change, so the status never promises a
    // backup the next run (which reads the file) will not make.
    update_vault_config(apply);
    return std::string("null");
}

std::string get_backup_history(std::optional<std::uint64_t> limit) {
    const model::VaultConfig config = get_vault_config();
    const auto& history = config.backup_history;
    Tree answer = Tree::array();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (limit && answer.size() >= *limit) break;
        answer.push_back(record_tree(*it));
    }
    return to_compact(answer);
}

std::string request_bypass_command() {
    request_bypass();
    return "null";
}

std::string check_bypass_status_command() {
    const BypassStatus status = check_bypass_status();
    return to_compact(Tree{{"active", status.active}, {"remaining_seconds", status.remaining_seconds}});
}

}  // namespace prv::vault
