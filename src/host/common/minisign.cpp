#include "host/common/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/base64.h"

namespace prv::host {

namespace {

constexpr std::string_view k_untrusted = "untrusted comment: ";
constexpr std::string_view k_trusted = "trusted comment: ";
constexpr std::string_view k_bad_key = "The updater's public key is malformed";
constexpr std::string_view k_bad_signature = "The update signature is malformed";

// The lines of a key or signature file, without their line ends (a
// carriage return before a line feed included).
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_key_file) {
    auto file = util::base64_decode(base64_key_file);
    if (!file) return fail(std::string(k_bad_key));
    const std::string text(file->begin(), file->end());
    const auto lines = lines_of(text);
    if (lines.size() < 2 || !lines[0].starts_with(k_untrusted)) return fail(std::string(k_bad_key));
    auto key_line = util::base64_decode(lines[1]);
    // Algorithm "Ed", 8 bytes of key id, 32 bytes of Ed25519 key.
    if (!key_line || key_line->size() != 42 || (*key_line)[0] != 'E' || (*key_line)[1] != 'd') {
        return fail(std::string(k_bad_key));
    }
    MinisignKey key;
    std::copy_n(key_line->begin() + 2, 8, key.key_id.begin());
    std::copy_n(key_line->begin() + 10, 32, key.public_key.begin());
    return key;
}

Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_file,
                             const MinisignKey& key) {
    if (!sodium_ready()) return fail("The signature check could not start");
    const auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with(k_untrusted) || !lines[2].starts_with(k_trusted)) {
        return fail(std::string(k_bad_signature));
    }
    auto signature = util::base64_decode(lines[1]);
    auto global = util::base64_decode(lines[3]);
    // Only prehashed signatures ("ED"): the legacy form signs the whole
    // package as one message.
    if (!signature || signature->size() != 74 || (*signature)[0] != 'E' || (*signature)[1] != 'D' || !global ||
        global->size() != crypto_sign_BYTES) {
        return fail(std::string(k_bad_signature));
    }
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
        return fail("The update was signed with another key");
    }
    const std::uint8_t* sig = signature->data() + 10;

    std::uint8_t digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(sig, digest, sizeof digest, key.public_key.data()) != 0) {
        return fail("The update signature does not match the package");
    }

    // The global signature covers the signature and the trusted comment, so
    // the comment (which names the file and its time) cannot be swapped.
    const std::string_view comment = lines[2].substr(k_trusted.size());
    std::vector<std::uint8_t> signed_comment(sig, sig + crypto_sign_BYTES);
    signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                    key.public_key.data()) != 0) {
        return fail("The update signature's trusted comment was altered");
    }
    return {};
}

}  // namespace prv::host
