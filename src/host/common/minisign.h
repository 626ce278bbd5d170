#pragma once
// Checking minisign signatures of update packages with libsodium: Ed25519
// over the BLAKE2b-512 hash of the package ("ED" signatures), plus the
// global signature that binds the trusted comment to it.
// Thread safety: re-entrant.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "util/result.h"

namespace prv::host {

struct MinisignKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> public_key{};
};

// Reads a public key given as the Base64 form of the whole two-line key
// file (an "untrusted comment:" line, then the key line). Error: "The
// updater's public key is malformed".
Result<MinisignKey> parse_minisign_key(std::string_view base64_key_file);

// Checks `signature_file` (the text of a .minisig file: untrusted comment,
// signature, "trusted comment: …", global signature) over `data` with `key`.
// Errors: "The update signature is malformed" (also for a signature that is
// not prehashed), "The update was signed with another key", "The update
// signature does not match the package", "The update signature's trusted
// comment was altered".
Result<void> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_file,
                             const MinisignKey& key);

}  // namespace prv::host
